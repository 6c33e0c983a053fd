// The calendar in the real program: a block dragged with the X pointer (xdotool) through WebKitGTK's own
// pointer events moves, and the move is stored. Signed in by an account record and a refresh token in a
// keyring of the test's own; no service answers, so the program stays signed in and offline.
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { prepareDesktopHome, startKeyring } from "./accountSupport.mjs";
import { startApp } from "./harness.mjs";
import { locatePage, xdotool } from "./pointer.mjs";
import { buildProbe, injectProbe } from "./probe.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const pad = (n) => String(n).padStart(2, "0");

/** Today at a wall time in the process zone, which the program shares. */
function todayAt(hour) {
  const at = new Date();
  at.setHours(hour, 0, 0, 0);
  return at.getTime();
}

const today = (() => {
  const now = new Date();
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
})();
const zone = Intl.DateTimeFormat().resolvedOptions().timeZone;
const created = Date.now();
const review = {
  id: "desk-review", title: "Desk review", status: "confirmed", reminders: [], createdAt: created, updatedAt: created, source: "local",
  timing: { kind: "timed", start: todayAt(10), end: todayAt(11), timeZone: zone },
};

describe("calendar in the desktop program", () => {
  let app, home, keyring;
  before(async () => {
    buildProbe();
    let env;
    ({ home, env } = prepareDesktopHome("orbalune-calendar-"));
    keyring = await startKeyring(home);
    app = await startApp({ dataHome: join(home, "data"), env });
    await app.waitFor(() => app.eval('return document.getElementById("root")?.childElementCount > 0'), "the app's start-up");
    await injectProbe(app, "main");
    await app.eval("return window.__probe.open({ migrate: true });");
    await app.eval(`return window.__probe.seed(${JSON.stringify({ events: [review] })});`);
    await app.eval(`return window.__probe.storeRefreshToken("calendar-test-token");`);
    await app.eval(`
      localStorage.setItem("orbalune.account", JSON.stringify({ userId: "desk-user", isSignedIn: true }));
      localStorage.setItem("orbalune.onboarded", "1");
      location.assign(new URL("/calendar/week/${today}", location.href).href);
      return true;`);
    await app.waitFor(() => app.eval('return document.querySelector(".grid-block") !== null'), "the calendar's block", 20000);
  });
  after(async () => {
    await app?.stop();
    keyring?.kill();
    if (home) rmSync(home, { recursive: true, force: true });
  });

  test("a block dragged down an hour with the X pointer moves and is stored", async () => {
    await app.eval(`document.querySelector(".grid-block").scrollIntoView({ block: "center" }); return true;`);
    const { windowId, offset } = await locatePage(app);
    const box = await app.eval(`
      const box = document.querySelector(".grid-block").getBoundingClientRect();
      const column = document.querySelector(".grid-block").closest("[data-drop-date]").getBoundingClientRect();
      return { x: box.x + box.width / 2, y: box.y + 10, top: box.top - column.top };`);
    assert.equal(box.top, 10 * 56);

    const at = (x, y) => ["mousemove", "--window", windowId, Math.round(x + offset.x), Math.round(y + offset.y)];
    xdotool(...at(box.x, box.y));
    await sleep(100);
    xdotool("mousedown", 1);
    try {
      for (let step = 1; step <= 8; step += 1) {
        xdotool(...at(box.x, box.y + (56 * step) / 8));
        await sleep(40);
      }
    } finally {
      xdotool("mouseup", 1);
    }

    const top = await app.waitFor(async () => {
      const moved = await app.eval(`
        const block = document.querySelector(".grid-block");
        if (block.classList.contains("grid-block-dragging")) return null;
        return block.getBoundingClientRect().top - block.closest("[data-drop-date]").getBoundingClientRect().top;`);
      return moved === 11 * 56 ? moved : null;
    }, "the block at 11:00, taken from the stored row");
    assert.equal(top, 11 * 56);

    await injectProbe(app, "main");
    await app.eval("return window.__probe.open();");
    const [row] = await app.eval(`return window.__probe.adapter.query("SELECT start_at, end_at FROM events WHERE id = 'desk-review'");`);
    assert.deepEqual(row, { start_at: todayAt(11), end_at: todayAt(12) });
  });
});
