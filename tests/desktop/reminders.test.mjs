// Reminders in the real program, signed in: a reminder due now reaches the session's notification
// service once, with the task's title and "Task due"; a reload adds nothing; one that fell due 11
// minutes ago never shows; the quick-add and note windows never check.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import {
  handOver, launchAgain, prepareDesktopHome, requestSignInLink, sleep, startAccountWorld,
} from "./accountSupport.mjs";
import { startNotificationService } from "./notificationService.mjs";
import { buildProbe, injectProbe } from "./probe.mjs";

const minute = 60_000;

function task(id, title, dueAt, minutesBefore) {
  return {
    id, title, createdAt: Date.now(), updatedAt: Date.now(), source: "local", repeatFrom: "due", sortKey: "",
    due: { kind: "time", at: dueAt, timeZone: "UTC" },
    reminders: [{ kind: "beforeStart", minutes: minutesBefore }],
  };
}

describe("reminder notifications", () => {
  let home, env, world, app, notifications, logDir;
  const email = `reminders-${Date.now()}@example.com`;

  before(async () => {
    buildProbe();
    logDir = mkdtempSync(join(tmpdir(), "orbalune-reminders-log-"));
    notifications = await startNotificationService(logDir);
    ({ home, env } = prepareDesktopHome("orbalune-reminders-"));
    world = await startAccountWorld(home, env);
    app = world.app;
  });
  after(async () => {
    await world?.stop();
    await notifications?.stop();
    if (home) rmSync(home, { recursive: true, force: true });
    if (logDir) rmSync(logDir, { recursive: true, force: true });
  });

  /** Installs, in a window, a record of reads of the handled-reminder key and of notifications made. */
  const watchWindow = (window) => app.eval(`
    window.__reminderWatch = { reads: 0, made: 0 };
    const getItem = Storage.prototype.getItem;
    Storage.prototype.getItem = function (key) {
      if (key === "orbalune.handledReminders") window.__reminderWatch.reads += 1;
      return getItem.call(this, key);
    };
    const Original = window.Notification;
    window.Notification = class extends Original {
      constructor(...args) { super(...args); window.__reminderWatch.made += 1; }
    };
    return true;`, window);
  const watched = (window) => app.eval("return window.__reminderWatch;", window);

  test("a due reminder shows once in the main window, a reload adds none, an 11-minute-old one never shows", async () => {
    const { link } = await requestSignInLink(app, world.service, email);
    const { deepLink, requested } = await handOver(world.browser, link);
    assert.ok(deepLink, `the hand-over page opened no deep link: ${requested}`);
    // Written while signed out: a window's connection is shared by every adapter in it, so a probe
    // writing beside a running sync engine could have its transaction interleaved with the engine's.
    // A first sign-in keeps local data, and the layout checks at once when it appears.
    await injectProbe(app, "main");
    const now = Date.now();
    await app.eval(`await window.__probe.saveTasks(${JSON.stringify([
      task("due-now", "Pay rent", now + 5 * minute, 5),
      task("long-gone", "Old errand", now - 11 * minute, 0),
    ])}); return true;`);
    // The first-area prompt for a new user would take the page, and its reminder check, off the
    // layout; the flag stands for an onboarded user.
    await app.eval(`localStorage.setItem("orbalune.onboarded", "1"); return true;`);
    assert.equal(await launchAgain(join(home, "data"), env, [deepLink]), 0);
    await app.waitFor(() => app.eval(`return location.pathname === "/today" && document.querySelector("nav.sidebar") !== null`), "the app signed in");
    const calls = await app.waitFor(() => {
      const seen = notifications.notifyCalls();
      return seen.length > 0 ? seen : null;
    }, "the Notify call", 20_000).catch(async (error) => {
      const state = await app.eval(`return { handled: localStorage.getItem("orbalune.handledReminders"), permission: Notification.permission };`);
      throw new Error(`${error.message}\nservice log: ${notifications.log()}\npage: ${JSON.stringify(state)}`);
    });
    await sleep(1_000);
    assert.equal(notifications.notifyCalls().length, 1, notifications.log());
    assert.match(calls[0], /Notify "Orbalune" 0 "" "Pay rent" "Task due"/);

    await app.eval("location.reload(); return true;");
    await app.waitFor(() => app.eval(`return document.querySelector("nav.sidebar") !== null`), "the reloaded layout");
    // The reloaded layout checks at once; give it that check and the next.
    await sleep(17_000);
    assert.equal(notifications.notifyCalls().length, 1, notifications.log());
    assert.ok(!notifications.log().includes("Old errand"));
  });

  test("the quick-add and note windows never check, while the same hook in the main window does", async () => {
    await app.open("note-reminders", "index.html");
    for (const window of ["main", "quick-add", "note-reminders"]) {
      await app.waitFor(() => app.eval("return document.readyState === 'complete' && typeof window.__webshell === 'object';", window), `${window} loaded`);
      await injectProbe(app, window);
      await watchWindow(window);
      await app.eval("await window.__probe.mountReminders(); return true;", window);
    }
    const before = notifications.notifyCalls().length;
    const now = Date.now();
    await app.eval(`await window.__probe.saveTasks(${JSON.stringify([task("second", "Feed the cat", now + 2 * minute, 2)])}); return true;`);
    await app.waitFor(() => notifications.notifyCalls().length > before, "the main window's Notify call", 20_000);
    await sleep(2_000);
    assert.ok((await watched("main")).reads > 0, "the hook in the main window checks");
    for (const window of ["quick-add", "note-reminders"]) {
      assert.deepEqual(await watched(window), { reads: 0, made: 0 }, window);
    }
    assert.equal(notifications.notifyCalls().length, before + 1, notifications.log());
    assert.match(notifications.notifyCalls().at(-1), /"Feed the cat" "Task due"/);
  });
});
