// Quick add in the real program, signed in against the dev service: the system-wide shortcut shows
// the panel with an empty, focused field; a typed line and Enter store the item, hide the panel,
// and the main window's live list shows it; Escape hides the panel and makes nothing.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, rmSync, statSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { prepareDesktopHome, root, signInThroughBrowser, sleep, startAccountWorld } from "./accountSupport.mjs";
import { buildProbe, injectProbe } from "./probe.mjs";

const screenshotDir = join(root, "app/test-results/screenshots");

describe("the quick-add panel of the desktop program", () => {
  let home, env, world, app;
  const email = `quick-add-desk-${Date.now()}@example.com`;

  before(async () => {
    buildProbe();
    ({ home, env } = prepareDesktopHome("orbalune-quickadd-"));
    world = await startAccountWorld(home, env);
    ({ app } = world);
  });
  after(async () => {
    await world?.stop();
    if (home) rmSync(home, { recursive: true, force: true });
  });

  const visible = async (label) => (await app.window(label))?.visible === true;
  const listed = () => app.eval(`return [...document.querySelectorAll("#live-tasks li")].map((item) => item.textContent);`);
  const fieldState = () => app.eval(`
    const field = document.querySelector(".quick-add-input");
    return field && { value: field.value, focused: document.activeElement === field && document.hasFocus(), label: field.getAttribute("aria-label") };`, "quick-add");

  async function showPanel() {
    execFileSync("xdotool", ["key", "ctrl+shift+space"]);
    await app.waitFor(() => visible("quick-add"), "the panel to show");
    return app.waitFor(async () => {
      const state = await fieldState();
      return state?.focused ? state : null;
    }, "the panel's field to take the focus");
  }

  test("the shortcut shows an empty, focused field; Enter stores the item and hides the panel; Escape makes nothing", async () => {
    await signInThroughBrowser(world, home, env, email);
    await app.waitFor(() => app.eval(`return document.querySelector(".quick-window .quick-add-input") !== null`, "quick-add"), "the quick-add page signed in");
    await injectProbe(app, "main");
    await app.eval("await window.__probe.mountLiveTasks(); return true;");
    await app.waitFor(() => app.eval("return window.__liveSync !== undefined;"), "the main window's live list");
    assert.deepEqual(await listed(), []);

    assert.deepEqual(await showPanel(), { value: "", focused: true, label: "Quick add" });

    execFileSync("xdotool", ["type", "--delay", "20", "Water the ferns tomorrow 9am #garden due"]);
    await app.waitFor(async () => (await fieldState())?.value === "Water the ferns tomorrow 9am #garden due", "the typed line");
    const previewed = await app.eval(`return document.querySelector(".quick-add-preview").textContent`, "quick-add");
    assert.match(previewed, /^Water the ferns {2}· {2}Task · \w{3} \d{1,2} · 9 AM · #garden$/);
    mkdirSync(screenshotDir, { recursive: true });
    const shot = join(screenshotDir, "quick-add-panel-desktop.png");
    const snapshot = await app.request({ op: "snapshot", window: "quick-add", path: shot });
    assert.ok(snapshot.ok, snapshot.error);
    assert.ok(statSync(shot).size > 1000);

    execFileSync("xdotool", ["key", "Return"]);
    await app.waitFor(async () => !(await visible("quick-add")), "Enter to hide the panel");
    const seen = await app.waitFor(async () => {
      const titles = await listed();
      return titles.length > 0 ? titles : null;
    }, "the task in the main window's live list");
    assert.deepEqual(seen, ["Water the ferns"]);

    // Shown again, the panel starts empty.
    assert.deepEqual(await showPanel(), { value: "", focused: true, label: "Quick add" });
    execFileSync("xdotool", ["type", "--delay", "20", "Never made"]);
    await app.waitFor(async () => (await fieldState())?.value === "Never made", "the second line");
    execFileSync("xdotool", ["key", "Escape"]);
    await app.waitFor(async () => !(await visible("quick-add")), "Escape to hide the panel");
    await sleep(1000);
    assert.deepEqual(await listed(), ["Water the ferns"]);
  });
});
