// The Tasks and Upcoming pages in Chromium on the Today benchmarks' heavy data with every task open:
// long tasks while scrolling each page, and the time from ticking a task to the next frame drawn
// without its row (the write, the live query taking in the written row, the render and the paint).
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { afterAll, beforeAll, expect, it } from "vitest";
import { freePort, serveAppFor } from "../../app/tests/browser/accountsSupport";
import { chromiumFlags } from "../../app/tests/browser/support";
import { seedDatabase } from "../../app/tests/browser/todaySupport";
import { benchAreas, benchEvents, benchNow, benchTasks, benchZone } from "../today/fixture";

let app: { origin: string; close(): Promise<void> };
let browser: Browser;

beforeAll(async () => {
  app = await serveAppFor(`http://127.0.0.1:${await freePort()}`);
  browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: chromiumFlags });
});

afterAll(async () => {
  await browser?.close();
  await app?.close();
});

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
const range = (values: number[]) => `${Math.round(Math.min(...values))}–${Math.round(Math.max(...values))}`;

async function watchLongTasks(page: Page): Promise<void> {
  await page.evaluate(() => {
    const longTasks: number[] = [];
    new PerformanceObserver((list) => list.getEntries().forEach((entry) => longTasks.push(entry.duration))).observe({ type: "longtask" });
    (window as unknown as { __longTasks: number[] }).__longTasks = longTasks;
  });
}

async function scrollPage(page: Page): Promise<{ scrolled: number; longTasks: number[] }> {
  await watchLongTasks(page);
  const scroller = page.locator(".page-scroll");
  await scroller.hover();
  for (let step = 0; step < 120; step += 1) {
    await page.mouse.wheel(0, 400);
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done(undefined))));
  }
  return {
    scrolled: await scroller.evaluate((element) => element.scrollTop),
    longTasks: await page.evaluate(() => (window as unknown as { __longTasks: number[] }).__longTasks),
  };
}

/** Upcoming opens on today's events and draws only what is on screen: scrolls down to a task row. */
async function scrollToTaskRow(page: Page): Promise<void> {
  await page.locator(".page-scroll").evaluate(async (element) => {
    while (document.querySelector(".item-row[data-task-id]") === null && element.scrollTop + element.clientHeight < element.scrollHeight) {
      element.scrollTop += 400;
      await new Promise((drawn) => requestAnimationFrame(drawn));
    }
  });
}

/** Ticks the first drawn task and gives the time until the first frame after its row left. */
async function tickToPaint(page: Page): Promise<number> {
  return page.evaluate(
    () =>
      new Promise<number>((resolve) => {
        const row = document.querySelector<HTMLElement>(".item-row[data-task-id]")!;
        const id = row.dataset["taskId"]!;
        const began = performance.now();
        const observer = new MutationObserver(() => {
          if (document.querySelector(`.item-row[data-task-id="${id}"]`) !== null) return;
          observer.disconnect();
          requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - began), 0));
        });
        observer.observe(document.body, { childList: true, subtree: true });
        row.querySelector<HTMLElement>("[role=checkbox], input[type=checkbox], button")!.click();
      }),
  );
}

it("Tasks and Upcoming with 10,000 open tasks: scrolling, and a tick until the row is gone", async () => {
  const context: BrowserContext = await browser.newContext({ baseURL: app.origin, timezoneId: benchZone, locale: "en-US", viewport: { width: 1280, height: 800 } });
  await context.clock.install({ time: benchNow });
  await context.addInitScript(() => {
    localStorage.setItem("orbalune.account", JSON.stringify({ userId: "bench-user", isSignedIn: true }));
    localStorage.setItem("orbalune.onboarded", "1");
  });
  const tasks = benchTasks().map(({ completedAt: _completedAt, ...task }) => task);
  const seedBegan = performance.now();
  await seedDatabase(context, { areas: benchAreas(), events: benchEvents(), tasks });
  console.log(`[list pages bench] seeded ${tasks.length} open tasks and 1,200 events in ${Math.round(performance.now() - seedBegan)} ms`);

  const page = await context.newPage();
  for (const path of ["/tasks", "/upcoming"]) {
    await page.goto(path);
    await page.waitForFunction(() => document.querySelectorAll(".item-row").length > 0, undefined, { timeout: 120_000, polling: 200 });
    await page.waitForTimeout(2000);
    const rows = await page.locator(".item-row").count();
    const { scrolled, longTasks } = await scrollPage(page);
    console.log(
      `[list pages bench] ${path}: ${rows} rows drawn at first; scrolling ${scrolled} px in 120 wheel steps: ` +
        `${longTasks.length} long tasks, longest ${longTasks.length === 0 ? 0 : Math.round(Math.max(...longTasks))} ms`,
    );
    expect(scrolled).toBeGreaterThan(10_000);
    await page.locator(".page-scroll").evaluate((element) => (element.scrollTop = 0));
    const ticks: number[] = [];
    for (let round = 0; round < 9; round += 1) {
      await scrollToTaskRow(page);
      ticks.push(await tickToPaint(page));
      await page.waitForTimeout(300);
    }
    console.log(`[list pages bench] ${path}: tick to the frame without the row, median of 9 ${Math.round(median(ticks))} ms (${range(ticks)})`);
  }
  await context.close();
});
