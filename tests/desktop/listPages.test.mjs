// The area and Tasks pages in the real program: their header is the window's drag handle, yet the
// controls inside it take a real X click (xdotool through WebKitGTK's own pointer events). Signed in
// by an account record and a refresh token in a keyring of the test's own; no service answers.
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { prepareDesktopHome, startKeyring } from "./accountSupport.mjs";
import { startApp } from "./harness.mjs";
import { locatePage, xdotool } from "./pointer.mjs";
import { buildProbe, injectProbe } from "./probe.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const created = Date.now();
const work = { id: "desk-area", name: "Desk work", color: "green", sortKey: "1", createdAt: created, updatedAt: created, source: "local" };

describe("page headers in the desktop program", () => {
  let app, home, keyring, windowId, offset;

  async function openPage(path, ready) {
    await app.eval(`location.assign(new URL(${JSON.stringify(path)}, location.href).href); return true;`);
    // The page left behind may hold the same control, so the address must have changed too.
    const drawn = `return location.pathname === ${JSON.stringify(path)} && document.querySelector(${JSON.stringify(ready)}) !== null`;
    await app.waitFor(() => app.eval(drawn), `${path} drawn`, 20000);
  }

  /** A real click in the middle of the element, as X delivers it. */
  async function click(selector) {
    const box = await app.eval(`
      const box = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
      return { x: box.x + box.width / 2, y: box.y + box.height / 2 };`);
    xdotool("mousemove", "--window", windowId, Math.round(box.x + offset.x), Math.round(box.y + offset.y));
    await sleep(100);
    xdotool("click", 1);
  }

  before(async () => {
    buildProbe();
    let env;
    ({ home, env } = prepareDesktopHome("orbalune-list-pages-"));
    keyring = await startKeyring(home);
    app = await startApp({ dataHome: join(home, "data"), env });
    await app.waitFor(() => app.eval('return document.getElementById("root")?.childElementCount > 0'), "the app's start-up");
    await injectProbe(app, "main");
    await app.eval("return window.__probe.open({ migrate: true });");
    await app.eval(`return window.__probe.seed(${JSON.stringify({ areas: [work] })});`);
    await app.eval(`return window.__probe.storeRefreshToken("list-pages-test-token");`);
    await app.eval(`
      localStorage.setItem("orbalune.account", JSON.stringify({ userId: "desk-user", isSignedIn: true }));
      localStorage.setItem("orbalune.onboarded", "1");
      return true;`);
    await openPage(`/areas/${work.id}`, ".page-header [aria-label='Area actions']");
    ({ windowId, offset } = await locatePage(app));
  });
  after(async () => {
    await app?.stop();
    keyring?.kill();
    if (home) rmSync(home, { recursive: true, force: true });
  });

  test("the area menu opens on a click in the header", async () => {
    assert.equal(await app.eval('return document.querySelector(".page-title").textContent'), "Desk work");
    await click(".page-header [aria-label='Area actions']");
    const item = await app.waitFor(
      () => app.eval('return document.querySelector("[role=menuitem]")?.textContent ?? null'),
      "the area menu",
    );
    assert.equal(item, "Delete area");
    xdotool("key", "Escape");
    await app.waitFor(() => app.eval('return document.querySelector("[role=menuitem]") === null'), "the menu to close");
  });

  test("the Show control switches to Done on a click in the header", async () => {
    await openPage("/tasks", ".page-header [role=radiogroup]");
    await app.waitFor(() => app.eval('return document.querySelector(".empty-line")?.textContent === "No open tasks."'), "the open view");
    await click(".page-header [role=radio]:last-child");
    const checked = await app.waitFor(
      () => app.eval('const radio = document.querySelector("[role=radio][aria-checked=true]"); return radio?.textContent === "Done" ? radio.textContent : null'),
      "Done to be chosen",
    );
    assert.equal(checked, "Done");
    await app.waitFor(() => app.eval('return document.querySelector(".empty-line")?.textContent === "No completed tasks."'), "the done view");
  });
});
