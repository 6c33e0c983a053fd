// Live queries across windows of the real program: a task written through the write path in the
// quick-add window's page appears on the main window's Today page and in its live task list. Signed in through the
// browser hand-over against the dev service on 127.0.0.1:3010, the one address the shell's policy
// lets development builds reach; the refresh token lives in a gnome-keyring of this test's own.
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import {
  handOver, launchAgain, prepareDesktopHome, requestSignInLink, startAccountWorld,
} from "./accountSupport.mjs";
import { buildProbe, injectProbe } from "./probe.mjs";

describe("live queries across desktop windows", () => {
  let home, env, world, web, service, browser, app;
  const email = `live-desk-${Date.now()}@example.com`;

  before(async () => {
    buildProbe();
    ({ home, env } = prepareDesktopHome("orbalune-livesync-"));
    world = await startAccountWorld(home, env);
    ({ web, service, browser, app } = world);
  });
  after(async () => {
    await world?.stop();
    if (home) rmSync(home, { recursive: true, force: true });
  });

  async function signIn() {
    const { link } = await requestSignInLink(app, service, email);
    // The browser's hand-over page asks for the deep link, which a second launch passes on.
    const { deepLink, requested } = await handOver(browser, link);
    assert.ok(deepLink, `the hand-over page opened no deep link: ${requested}`);
    assert.equal(await launchAgain(join(home, "data"), env, [deepLink]), 0);
    await app.waitFor(() => app.eval(`return document.querySelector("nav.sidebar") !== null`), "the app signed in");
    // A sign-in that starts clean forgets the onboarding choice; this test wants Today, not the first-area prompt.
    await app.eval(`localStorage.setItem("orbalune.onboarded", "1"); document.querySelector('nav.sidebar a[href="/today"]').click(); return true;`);
    await app.waitFor(() => app.eval(`return location.pathname === "/today"`), "the Today page");
  }

  const listed = (window) => app.eval(`return [...document.querySelectorAll("#live-tasks li")].map((item) => item.textContent);`, window);

  test("a task saved in the quick-add window shows on the main window's Today page and in its live list", async () => {
    await signIn();
    for (const window of ["main", "quick-add"]) {
      await app.waitFor(() => app.eval(`return JSON.parse(localStorage.getItem("orbalune.account") ?? "{}").isSignedIn === true`, window), `${window} signed in`);
    }
    const todayTitles = () => app.eval(`return [...document.querySelectorAll(".today-list .item-row-title")].map((title) => title.textContent);`);
    await app.waitFor(() => app.eval(`return document.querySelector(".today-list .empty-line") !== null`), "the empty Today page");

    await injectProbe(app, "quick-add");
    await app.eval("await window.__probe.mountLiveTasks(); return true;", "quick-add");
    await app.waitFor(() => app.eval("return window.__liveSync !== undefined;", "quick-add"), "quick-add's live list");
    assert.equal(await app.eval("return window.__liveSyncFailure ?? null;", "quick-add"), null);
    // Due today in the window's own zone, as the quick-add dialog makes it.
    await app.eval(`
      const now = new Date();
      const today = [now.getFullYear(), now.getMonth() + 1, now.getDate()].map((part) => String(part).padStart(2, "0")).join("-");
      return window.__liveSync.addTask("Water the ferns", { kind: "date", date: today });`, "quick-add");
    const onToday = await app.waitFor(async () => {
      const titles = await todayTitles();
      return titles.length > 0 ? titles : null;
    }, "the task on the main window's Today page");
    assert.deepEqual(onToday, ["Water the ferns"]);
    assert.equal(await app.eval(`return document.querySelector(".today-list .list-group-title")?.firstChild?.textContent ?? null;`), "Today");

    await injectProbe(app, "main");
    await app.eval("await window.__probe.mountLiveTasks(); return true;", "main");
    await app.waitFor(() => app.eval("return window.__liveSync !== undefined;", "main"), "main's live list");
    assert.equal(await app.eval("return window.__liveSyncFailure ?? null;", "main"), null);
    const seen = await app.waitFor(async () => {
      const titles = await listed("main");
      return titles.length > 0 ? titles : null;
    }, "the task in the main window's live list");
    assert.deepEqual(seen, ["Water the ferns"]);
    assert.deepEqual(await listed("quick-add"), ["Water the ferns"]);
  });
});
