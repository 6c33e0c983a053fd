// The detail panel and the Today drag in the real program: what xdotool types into WebKitGTK's own date
// and time inputs reaches the form as "YYYY-MM-DD" and "HH:MM" and is stored, and a Today row dragged
// with the X pointer onto the timetable is scheduled there. Signed in by an account record and a
// refresh token in a keyring of the test's own; no service answers, so the program stays offline.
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
const hourPx = 56;

function todayAt(hour, minute = 0) {
  const at = new Date();
  at.setHours(hour, minute, 0, 0);
  return at.getTime();
}

const today = (() => {
  const now = new Date();
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
})();
const created = Date.now();
const task = (id, title) => ({
  id, title, repeatFrom: "due", sortKey: id, reminders: [], createdAt: created, updatedAt: created, source: "local",
  due: { kind: "date", date: today },
});

describe("the detail panel and the Today drag in the desktop program", () => {
  let app, home, keyring, windowId, offset;
  before(async () => {
    buildProbe();
    let env;
    ({ home, env } = prepareDesktopHome("orbalune-details-"));
    keyring = await startKeyring(home);
    app = await startApp({ dataHome: join(home, "data"), env });
    await app.waitFor(() => app.eval('return document.getElementById("root")?.childElementCount > 0'), "the app's start-up");
    await injectProbe(app, "main");
    await app.eval("return window.__probe.open({ migrate: true });");
    await app.eval(`return window.__probe.seed(${JSON.stringify({ tasks: [task("desk-typed", "Typed task"), task("desk-dragged", "Dragged task")] })});`);
    await app.eval(`return window.__probe.storeRefreshToken("details-test-token");`);
    await app.eval(`
      localStorage.setItem("orbalune.account", JSON.stringify({ userId: "desk-user", isSignedIn: true }));
      localStorage.setItem("orbalune.onboarded", "1");
      location.assign(new URL("/today", location.href).href);
      return true;`);
    await app.waitFor(() => app.eval('return document.querySelectorAll(".today-list .item-row").length === 2'), "the Today rows", 20000);

    ({ windowId, offset } = await locatePage(app));
  });
  after(async () => {
    await app?.stop();
    keyring?.kill();
    if (home) rmSync(home, { recursive: true, force: true });
  });

  const pointAt = (x, y) => ["mousemove", "--window", windowId, Math.round(x + offset.x), Math.round(y + offset.y)];

  async function storedSchedule(id) {
    await injectProbe(app, "main");
    await app.eval("return window.__probe.open();");
    const [row] = await app.eval(`return window.__probe.adapter.query("SELECT sched_start_at, sched_end_at, due_date FROM tasks WHERE id = '${id}'");`);
    return row;
  }

  test("dates and times typed with the keyboard into WebKitGTK's inputs are read as YYYY-MM-DD and HH:MM and saved", async () => {
    const row = await app.eval(`
      const box = [...document.querySelectorAll(".today-list .item-row")].find((row) => row.textContent.includes("Typed task")).getBoundingClientRect();
      return { x: box.x + box.width / 2, y: box.y + box.height / 2 };`);
    xdotool(...pointAt(row.x, row.y));
    await sleep(100);
    xdotool("click", 1);
    await app.waitFor(() => app.eval('return document.querySelector(".detail-panel .detail-title") !== null'), "the task form");

    // A loaded machine may deliver the last keys a while after xdotool returns: the value is read
    // once it matches or has had three seconds to.
    const typeInto = async (label, keys, expected) => {
      await app.eval(`document.querySelector('.detail-panel input[aria-label="${label}"]').focus(); return true;`);
      await sleep(100);
      xdotool("type", "--delay", 80, keys);
      const read = () => app.eval(`return document.querySelector('.detail-panel input[aria-label="${label}"]').value;`);
      const deadline = Date.now() + 3_000;
      let value = await read();
      while (value !== expected && Date.now() < deadline) {
        await sleep(100);
        value = await read();
      }
      return value;
    };
    // The program runs in the C locale: month, day and year, and a 24-hour clock, each field ended by its separator.
    const [year, month, day] = today.split("-");
    const typedDate = await typeInto("Schedule date", `${month}/${day}/${year}`, today);
    const typedStart = await typeInto("Schedule start", "14:30", "14:30");
    const typedEnd = await typeInto("Schedule end", "15:45", "15:45");
    assert.deepEqual([typedDate, typedStart, typedEnd], [today, "14:30", "15:45"]);

    await app.eval(`[...document.querySelectorAll(".detail-panel button")].find((button) => button.textContent === "Save").click(); return true;`);
    await app.waitFor(() => app.eval('return document.querySelector(".detail-panel") === null'), "the panel to close");
    assert.deepEqual(await storedSchedule("desk-typed"), { sched_start_at: todayAt(14, 30), sched_end_at: todayAt(15, 45), due_date: today });
  });

  test("a Today row dragged with the X pointer onto the timetable is scheduled at the quarter under it", async () => {
    const points = await app.eval(`
      const row = [...document.querySelectorAll(".today-list .item-row")].find((row) => row.textContent.includes("Dragged task")).getBoundingClientRect();
      const scroll = document.querySelector(".today-timetable .time-grid-scroll");
      scroll.scrollTop = 9 * ${hourPx};
      const column = document.querySelector('.today-timetable [data-drop-date="${today}"]').getBoundingClientRect();
      return { from: { x: row.x + row.width / 2, y: row.y + row.height / 2 }, to: { x: column.x + column.width / 2, y: column.top + 11 * ${hourPx} + 5 } };`);
    const { from, to } = points;
    xdotool(...pointAt(from.x, from.y));
    await sleep(100);
    xdotool("mousedown", 1);
    let ghost;
    try {
      for (let step = 1; step <= 10; step += 1) {
        xdotool(...pointAt(from.x + ((to.x - from.x) * step) / 10, from.y + ((to.y - from.y) * step) / 10));
        await sleep(40);
      }
      ghost = await app.eval('return document.querySelector(".task-drag-ghost")?.textContent ?? null');
    } finally {
      xdotool("mouseup", 1);
    }
    assert.equal(ghost, "Dragged task");
    await app.waitFor(
      () => app.eval('return [...document.querySelectorAll(".today-timetable .grid-block")].some((block) => block.textContent.includes("Dragged task"))'),
      "the dragged task on the timetable",
    );
    assert.deepEqual(await storedSchedule("desk-dragged"), { sched_start_at: todayAt(11), sched_end_at: todayAt(12), due_date: today });
  });
});
