// The Today page with the heavy fixture in Chromium: a task dragged for two seconds (long tasks, and
// what the page's DOM changed besides the ghost), then typing into the detail panel's title (each
// keydown to the next frame after it).
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, expect, it } from "vitest";
import { seedDatabase, signedInContext, startOfflineApp, type OfflineApp } from "../../app/tests/browser/todaySupport";
import { benchAreas, benchEvents, benchNow, benchTasks, benchZone } from "./fixture";

let app: OfflineApp;
let context: BrowserContext;

beforeAll(async () => {
  app = await startOfflineApp();
  context = await signedInContext(app.browser, app.origin, { timezoneId: benchZone, now: benchNow });
  await seedDatabase(context, { areas: benchAreas(), events: benchEvents(), tasks: benchTasks() });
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
    const seen = { longTasks: [] as number[], mutations: 0, changed: [] as string[], dragStart: 0, longTaskStarts: [] as number[] };
    new PerformanceObserver((list) =>
      list.getEntries().forEach((entry) => {
        seen.longTasks.push(entry.duration);
        seen.longTaskStarts.push(Math.round(entry.startTime - seen.dragStart));
      }),
    ).observe({ type: "longtask" });
    window.addEventListener("pointerdown", () => (seen.dragStart = performance.now()), true);
    new MutationObserver((records) => {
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
  const drag = await page.evaluate(
    () => (window as unknown as { __seen: { longTasks: number[]; mutations: number; changed: string[]; longTaskStarts: number[] } }).__seen,
  );
  console.log(`[detail bench] long tasks began at ${JSON.stringify(drag.longTaskStarts)} ms from the press; DOM changes: ${JSON.stringify(drag.changed)}`);
  await page.mouse.up();
  console.log(
    `[detail bench] ${moves.length} pointer moves in 2 s of dragging: ${drag.longTasks.length} long tasks` +
      `${drag.longTasks.length === 0 ? "" : `, longest ${Math.round(Math.max(...drag.longTasks))} ms`}; ` +
      `${drag.mutations} DOM changes outside the ghost`,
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
