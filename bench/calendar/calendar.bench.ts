// The calendar's week and month views over 1,000 repeating series in Chromium, and a drag across two days of
// that week. Script time comes from the DevTools protocol's ScriptDuration metric, read around each step.
// Figures go to stdout; bench/README.md keeps the latest ones.
import type { CDPSession, Page } from "playwright-core";
import { afterAll, beforeAll, expect, it } from "vitest";
import { startTestPage } from "../../app/tests/browser/support";

const pagePath = "/tests/browser/calendarBench/index.html";
const runs = 10;

let testPage: Awaited<ReturnType<typeof startTestPage>>;
let page: Page;
let devtools: CDPSession;

beforeAll(async () => {
  testPage = await startTestPage(pagePath, { isProduction: true });
  const context = await testPage.browser.newContext({ timezoneId: "Europe/Berlin", viewport: { width: 1400, height: 900 } });
  page = await context.newPage();
  await page.goto(`${testPage.origin}${pagePath}`);
  await page.waitForFunction(() => window.__bench !== undefined);
  devtools = await context.newCDPSession(page);
  await devtools.send("Performance.enable");
});

afterAll(async () => {
  await testPage?.close();
});

type Metric = "ScriptDuration" | "LayoutDuration" | "RecalcStyleDuration";

async function metrics(): Promise<Record<Metric, number>> {
  const { metrics: list } = await devtools.send("Performance.getMetrics");
  const value = (name: Metric) => (list.find((metric) => metric.name === name)?.value ?? 0) * 1000;
  return { ScriptDuration: value("ScriptDuration"), LayoutDuration: value("LayoutDuration"), RecalcStyleDuration: value("RecalcStyleDuration") };
}

/** Milliseconds of each metric spent while `action` ran. */
async function spent<T>(action: () => Promise<T>): Promise<{ result: T; ms: Record<Metric, number> }> {
  const before = await metrics();
  const result = await action();
  const after = await metrics();
  return {
    result,
    ms: {
      ScriptDuration: after.ScriptDuration - before.ScriptDuration,
      LayoutDuration: after.LayoutDuration - before.LayoutDuration,
      RecalcStyleDuration: after.RecalcStyleDuration - before.RecalcStyleDuration,
    },
  };
}

const nextFrame = () => page.evaluate(() => new Promise<void>((done) => requestAnimationFrame(() => done())));

function quantile(values: number[], q: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
}

const format = (values: number[]) =>
  `median ${quantile(values, 0.5).toFixed(1)} ms (min ${Math.min(...values).toFixed(1)}, max ${Math.max(...values).toFixed(1)})`;

it.each(["week", "month"] as const)("%s view of 1,000 series: script time by step", async (mode) => {
  const steps = { occurrences: [] as number[], items: [] as number[], render: [] as number[], total: [] as number[], layout: [] as number[] };
  let counts = { occurrences: 0, items: 0, drawn: 0 };
  for (let run = 0; run < runs + 2; run += 1) {
    await page.evaluate(() => window.__bench.clear());
    await nextFrame();
    // Script run through Runtime.evaluate is not counted in ScriptDuration: each step runs in a page task.
    const occurrences = await spent(() => page.evaluate((shown) => window.__bench.inTask("occurrences", shown), mode));
    const items = await spent(() => page.evaluate((shown) => window.__bench.inTask("timelineItems", shown), mode));
    const render = await spent(() => page.evaluate((shown) => window.__bench.inTask("render", shown), mode));
    const paint = await spent(() => nextFrame());
    counts = { occurrences: occurrences.result, items: items.result, drawn: render.result };
    if (run < 2) continue; // warm-up
    steps.occurrences.push(occurrences.ms.ScriptDuration);
    steps.items.push(items.ms.ScriptDuration);
    steps.render.push(render.ms.ScriptDuration);
    steps.total.push(occurrences.ms.ScriptDuration + items.ms.ScriptDuration + render.ms.ScriptDuration);
    steps.layout.push(paint.ms.LayoutDuration + paint.ms.RecalcStyleDuration + render.ms.LayoutDuration + render.ms.RecalcStyleDuration);
  }
  console.log(
    [
      `[calendar bench] ${mode} view, ${counts.occurrences} occurrences, ${counts.items} items, ${counts.drawn} blocks and chips drawn (${runs} runs):`,
      `  script, occurrences: ${format(steps.occurrences)}`,
      `  script, timeline items: ${format(steps.items)}`,
      `  script, render: ${format(steps.render)}`,
      `  script, all steps: ${format(steps.total)}`,
      `  style and layout afterwards: ${format(steps.layout)}`,
    ].join("\n"),
  );
  expect(counts.drawn).toBeGreaterThan(0);
});

it("a drag across two days of the week: script time per pointer move", async () => {
  // About 350 items a day share one cluster, so at a normal width every lane is narrower than its 3 px gap, and
  // about 35 all-day chips a day make the all-day row some 700 px tall: the page is made large enough for a
  // block to be grabbed.
  await page.setViewportSize({ width: 6000, height: 3000 });
  await page.evaluate(() => window.__bench.clear());
  for (const step of ["occurrences", "timelineItems", "render"] as const) await page.evaluate((name) => window.__bench.inTask(name, "week"), step);
  // The block under a point of Monday's column in view: with hundreds of items a day most lanes are slivers.
  const found = await page.evaluate(() => {
    for (const block of document.querySelectorAll('[data-drop-date="2025-10-20"] .grid-block')) {
      if (block.getBoundingClientRect().width < 2) continue;
      block.scrollIntoView({ block: "center" });
      const box = block.getBoundingClientRect();
      const x = box.x + box.width / 2;
      const y = box.y + 8;
      if (document.elementFromPoint(x, y)?.closest(".grid-block") === block) {
        return { key: block.getAttribute("data-item-key"), x, y };
      }
    }
    return null;
  });
  expect(found).not.toBeNull();
  const { key: grabbed, ...from } = found!;
  const target = (await page.locator('[data-drop-date="2025-10-22"]').boundingBox())!;
  const to = { x: target.x + target.width / 2, y: from.y + 112 };
  const moves = 80;

  // What reading the metrics and waiting for a frame costs without a move.
  const idle: number[] = [];
  for (let index = 0; index < 20; index += 1) idle.push((await spent(() => nextFrame())).ms.ScriptDuration);

  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  const perMove: number[] = [];
  for (let step = 1; step <= moves; step += 1) {
    const x = from.x + ((to.x - from.x) * step) / moves;
    const y = from.y + ((to.y - from.y) * step) / moves;
    const { ms } = await spent(async () => {
      await page.mouse.move(x, y);
      await nextFrame();
    });
    perMove.push(ms.ScriptDuration);
  }
  const previewed = await page.locator(`[data-drop-date="2025-10-22"] .grid-block-dragging[data-item-key="${grabbed}"]`).count();
  await page.mouse.up();
  const dragging = await page.locator(".grid-block-dragging").count();
  const blocks = await page.locator(".grid-block").count();
  console.log(
    [
      `[calendar bench] drag across two days of the week (${blocks} blocks drawn, ${moves} pointer moves, each followed by a frame):`,
      `  script per move: median ${quantile(perMove, 0.5).toFixed(2)} ms, p95 ${quantile(perMove, 0.95).toFixed(2)} ms, max ${Math.max(...perMove).toFixed(2)} ms`,
      `  of which reading the metrics and waiting a frame without a move: median ${quantile(idle, 0.5).toFixed(2)} ms`,
    ].join("\n"),
  );
  expect(perMove).toHaveLength(moves);
  expect(previewed).toBe(1);
  expect(dragging).toBe(0);
});
