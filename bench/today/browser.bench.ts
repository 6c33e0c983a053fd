// The Today page in Chromium with the heavy fixture against an empty database: navigation until the
// list and the timetable's blocks are drawn, interleaved; then long tasks while scrolling Overdue.
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { afterAll, beforeAll, expect, it } from "vitest";
import { freePort, serveAppFor } from "../../app/tests/browser/accountsSupport";
import { chromiumFlags } from "../../app/tests/browser/support";
import { seedDatabase } from "../../app/tests/browser/todaySupport";
import { benchAreas, benchEvents, benchNow, benchTasks, benchZone } from "./fixture";

type Served = { origin: string; close(): Promise<void> };
let app: Served;
// Another checkout's app folder (TODAY_BENCH_BASE) whose build runs interleaved with this one's.
const baseRoot = process.env["TODAY_BENCH_BASE"];
let baseApp: Served | undefined;
let browser: Browser;

beforeAll(async () => {
  app = await serveAppFor(`http://127.0.0.1:${await freePort()}`);
  if (baseRoot !== undefined) baseApp = await serveAppFor(`http://127.0.0.1:${await freePort()}`, {}, {}, baseRoot);
  browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: chromiumFlags });
});

afterAll(async () => {
  await browser?.close();
  await app?.close();
  await baseApp?.close();
});

async function benchContext(origin = app.origin): Promise<BrowserContext> {
  const context = await browser.newContext({ baseURL: origin, timezoneId: benchZone, locale: "en-US", viewport: { width: 1280, height: 800 } });
  await context.clock.install({ time: benchNow });
  await context.addInitScript(() => {
    localStorage.setItem("orbalune.account", JSON.stringify({ userId: "bench-user", isSignedIn: true }));
    localStorage.setItem("orbalune.onboarded", "1");
  });
  return context;
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

/** From navigation start until the page shows what it has: the groups and blocks, or the empty line. */
async function openToday(context: BrowserContext, isLoaded: boolean): Promise<{ page: Page; ms: number }> {
  const page = await context.newPage();
  const began = performance.now();
  await page.goto("/today");
  await page.waitForFunction(
    (loaded) =>
      loaded
        ? document.querySelectorAll(".today-list .item-row").length > 0 && document.querySelectorAll(".today-timetable .grid-block").length > 0
        : document.querySelector(".today-list .empty-line") !== null,
    isLoaded,
    { timeout: 120_000, polling: "raf" },
  );
  return { page, ms: performance.now() - began };
}

it("navigation to a loaded Today against an empty one, and scrolling a long Overdue list", async () => {
  const builds = [{ name: baseApp === undefined ? "" : "this build: ", origin: app.origin }];
  if (baseApp !== undefined) builds.unshift({ name: "base build: ", origin: baseApp.origin });
  const runs = [];
  for (const build of builds) {
    const empty = await benchContext(build.origin);
    const loaded = await benchContext(build.origin);
    const seedBegan = performance.now();
    await seedDatabase(loaded, { areas: benchAreas(), events: benchEvents(), tasks: benchTasks() });
    console.log(`[today bench] ${build.name}seeded 10,000 tasks and 1,200 events through the write path in ${Math.round(performance.now() - seedBegan)} ms`);
    runs.push({ ...build, empty, loaded, times: { empty: [] as number[], loaded: [] as number[] } });
  }

  for (let round = 0; round < 7; round += 1) {
    for (const run of runs) {
      for (const [name, context] of [["empty", run.empty], ["loaded", run.loaded]] as const) {
        const { page, ms } = await openToday(context, name === "loaded");
        if (round > 0) run.times[name].push(ms);
        await page.close();
      }
    }
  }
  for (const { name, times } of runs) {
    const ratio = median(times.loaded) / median(times.empty);
    console.log(
      `[today bench] ${name}navigation to Today, median of 6 after a warm-up: empty ${Math.round(median(times.empty))} ms ` +
        `(${Math.round(Math.min(...times.empty))}–${Math.round(Math.max(...times.empty))}), loaded ${Math.round(median(times.loaded))} ms ` +
        `(${Math.round(Math.min(...times.loaded))}–${Math.round(Math.max(...times.loaded))}), ratio ${ratio.toFixed(2)}`,
    );
  }
  const { loaded } = runs.at(-1)!;

  const { page } = await openToday(loaded, true);
  const overdue = await page.locator(".list-group-count").first().innerText();
  await page.evaluate(() => {
    const longTasks: number[] = [];
    new PerformanceObserver((list) => list.getEntries().forEach((entry) => longTasks.push(entry.duration))).observe({ type: "longtask" });
    (window as unknown as { __longTasks: number[] }).__longTasks = longTasks;
  });
  const list = page.locator(".today-list");
  await list.hover();
  for (let step = 0; step < 120; step += 1) {
    await page.mouse.wheel(0, 400);
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done(undefined))));
  }
  const scrolled = await list.evaluate((element) => element.scrollTop);
  const longTasks = await page.evaluate(() => (window as unknown as { __longTasks: number[] }).__longTasks);
  console.log(
    `[today bench] scrolling ${overdue} overdue rows by ${scrolled} px in 120 wheel steps: ${longTasks.length} long tasks, ` +
      `longest ${longTasks.length === 0 ? 0 : Math.round(Math.max(...longTasks))} ms`,
  );
  expect(scrolled).toBeGreaterThan(10_000);
  for (const run of runs) {
    await run.empty.close();
    await run.loaded.close();
  }
});
