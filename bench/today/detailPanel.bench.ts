// The Today page with the heavy fixture in Chromium: a task dragged for two seconds (long tasks, and
// what the page's DOM changed besides the ghost), then typing into the detail panel's title (each
// keydown to the next frame after it).
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, expect, it } from "vitest";
import { startOfflineApp, type OfflineApp } from "../../app/tests/browser/offlineApp";
import { benchAreas, benchEvents, benchNow, benchTasks, benchZone } from "./fixture";

let app: OfflineApp;
let context: BrowserContext;

beforeAll(async () => {
  app = await startOfflineApp();
  context = await app.signedInContext({ timezoneId: benchZone, now: benchNow, seed: { areas: benchAreas(), events: benchEvents(), tasks: benchTasks() } });
});

afterAll(async () => {
  await app?.close();
});

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

async function openToday(): Promise<Page> {
  const page = await context.newPage();
  await page.goto("/today");
  await page.waitForFunction(
    () => document.querySelectorAll(".today-list .item-row").length > 0 && document.querySelectorAll(".today-timetable .grid-block").length > 0,
    undefined,
    { timeout: 120_000, polling: "raf" },
  );
  // Let the first loads settle before measuring.
  await page.waitForTimeout(3000);
  return page;
}

it("a two-second drag over a 10,000-task Today, and typing in the panel's title", async () => {
  const page = await openToday();
  await page.evaluate(() => {
    // Event time stamps and long-task entries share the page's real timeline (the test clock fakes only performance.now).
    const seen = { longTasks: [] as { start: number; duration: number }[], mutations: 0, changed: [] as string[], dragStart: 0, dragEnd: 0 };
    new PerformanceObserver((list) => list.getEntries().forEach((entry) => seen.longTasks.push({ start: entry.startTime, duration: entry.duration }))).observe({
      type: "longtask",
    });
    window.addEventListener("pointerdown", (event) => (seen.dragStart = event.timeStamp), true);
    window.addEventListener("pointerup", (event) => (seen.dragEnd = event.timeStamp), true);
    new MutationObserver((records) => {
      // Only what changes between the press and the release (a release on the pressed row is a click that opens it).
      if (seen.dragStart === 0 || seen.dragEnd !== 0) return;
      for (const record of records) {
        const target = record.target instanceof Element ? record.target : record.target.parentElement;
        const isGhost = (node: Node) => node instanceof Element && node.classList.contains("task-drag-ghost");
        if (target?.closest(".task-drag-ghost") != null) continue;
        if ([...record.addedNodes, ...record.removedNodes].every(isGhost) && record.type === "childList") continue;
        seen.mutations += 1;
        if (seen.changed.length < 5) seen.changed.push(`${record.type} ${record.attributeName ?? ""} on ${target?.className ?? target?.tagName ?? "?"}`);
      }
    }).observe(document.body, { childList: true, subtree: true, attributes: true, characterData: true });
    (window as unknown as { __seen: typeof seen }).__seen = seen;
  });
  const row = (await page.locator(".today-list .item-row").nth(2).boundingBox())!;
  const list = (await page.locator(".today-list").boundingBox())!;
  const from = { x: row.x + row.width / 2, y: row.y + row.height / 2 };
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  const began = performance.now();
  // A move every 16 ms, sent without waiting for the one before (each is a round trip to the browser),
  // back and forth over the list, so the release lands off the columns and writes nothing.
  const moves: Promise<void>[] = [];
  while (performance.now() - began < 2000) {
    const phase = (moves.length % 60) / 60;
    moves.push(page.mouse.move(list.x + 20 + phase * (list.width - 40), list.y + 100 + Math.sin(phase * Math.PI * 2) * 80));
    await new Promise((resume) => setTimeout(resume, 16));
  }
  await Promise.all(moves);
  const ghostShown = await page.locator(".task-drag-ghost").count();
  await page.mouse.up();
  const seen = await page.evaluate(async () => {
    await new Promise((resume) => setTimeout(resume, 200));
    return (window as unknown as { __seen: { longTasks: { start: number; duration: number }[]; mutations: number; changed: string[]; dragStart: number; dragEnd: number } }).__seen;
  });
  const during = seen.longTasks.filter((task) => task.start + task.duration > seen.dragStart && task.start < seen.dragEnd).map((task) => task.duration);
  const before = seen.longTasks.filter((task) => task.start + task.duration <= seen.dragStart).map((task) => task.duration);
  console.log(
    `[detail bench] ${moves.length} pointer moves in 2 s of dragging: ${during.length} long tasks from press to release` +
      `${during.length === 0 ? "" : `, longest ${Math.round(Math.max(...during))} ms`} (${before.length} before the press` +
      `${before.length === 0 ? "" : `, longest ${Math.round(Math.max(...before))} ms`}); ${seen.mutations} DOM changes outside the ghost ${JSON.stringify(seen.changed)}`,
  );
  expect(ghostShown).toBe(1);

  await page.locator(".today-list .item-row").nth(2).click();
  const title = page.getByRole("complementary", { name: "Details" }).getByRole("textbox", { name: "Title" });
  await title.click();
  await page.evaluate(() => {
    const delays: number[] = [];
    (window as unknown as { __typing: number[] }).__typing = delays;
    window.addEventListener(
      "keydown",
      () => {
        // From the first listener of the keydown (the test clock fakes performance.now, so not the event's own
        // time stamp) to the frame after it: a timer queued from the next animation frame runs after its paint.
        const began = performance.now();
        requestAnimationFrame(() => setTimeout(() => delays.push(performance.now() - began), 0));
      },
      true,
    );
  });
  await title.pressSequentially(" and a longer title typed key by key", { delay: 60 });
  await page.waitForTimeout(500);
  const typing = await page.evaluate(() => (window as unknown as { __typing: number[] }).__typing);
  console.log(
    `[detail bench] typing ${typing.length} keys in the panel's title: keydown to the next frame, median ${median(typing).toFixed(1)} ms ` +
      `(${Math.min(...typing).toFixed(1)}–${Math.max(...typing).toFixed(1)})`,
  );
  expect(typing.length).toBeGreaterThan(30);
});
