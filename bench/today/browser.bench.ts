// The Today page in Chromium with the heavy fixture against an empty database: navigation until the
// list and the timetable's blocks are drawn, interleaved; then long tasks while scrolling Overdue.
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { afterAll, beforeAll, expect, it } from "vitest";
import { freePort, serveAppFor } from "../../app/tests/browser/accountsSupport";
import { chromiumFlags } from "../../app/tests/browser/support";
import { seedDatabase } from "../../app/tests/browser/todaySupport";
import { benchContext } from "./contexts";
import { benchAreas, benchEvents, benchTasks } from "./fixture";

type Served = { origin: string; close(): Promise<void> };
/** A build as each serving among the setups serves it. */
type Build = { name: string; served: Partial<Record<"cached" | "uncached", Served>> };
const builds: Build[] = [];
// Another checkout's app folder (TODAY_BENCH_BASE) whose build runs interleaved with this one's.
const baseRoot = process.env["TODAY_BENCH_BASE"];
let browser: Browser;
const cleanups: (() => Promise<unknown> | void)[] = [];

/**
 * How the page reaches the browser. "cached": the hashed assets carry the static host's cache
 * header, so the browser keeps them and the code compiled from them between navigations, as a
 * returning user's does; "uncached": every navigation fetches and compiles them again. Then the
 * profile (contexts.ts).
 */
const setups = (process.env["TODAY_BENCH_SETUPS"] ?? "cached+disk,cached+private,uncached+private").split(",").map((setup) => {
  const [serving, profile] = setup.split("+");
  if ((serving !== "cached" && serving !== "uncached") || (profile !== "disk" && profile !== "private")) throw new Error(`unknown setup ${setup}`);
  return { name: setup, serving, profile } as const;
});

async function serveBuild(name: string, root?: string): Promise<Build> {
  const served: Build["served"] = {};
  for (const serving of new Set(setups.map((setup) => setup.serving))) {
    const app = await serveAppFor(`http://127.0.0.1:${await freePort()}`, {}, {}, { root, assetCaching: serving === "cached" });
    cleanups.push(() => app.close());
    served[serving] = app;
  }
  return { name, served };
}

beforeAll(async () => {
  if (baseRoot !== undefined) builds.push(await serveBuild("base build", baseRoot));
  builds.push(await serveBuild(baseRoot === undefined ? "" : "this build"));
  browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: chromiumFlags });
});

afterAll(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup();
  await browser?.close();
});

// Navigation rounds, the first of which is dropped as a warm-up.
const rounds = Number(process.env["TODAY_BENCH_ROUNDS"] ?? 7);
if (!Number.isInteger(rounds) || rounds < 2) throw new Error(`TODAY_BENCH_ROUNDS must be a whole number of at least 2, not ${process.env["TODAY_BENCH_ROUNDS"]}`);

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
  const runs = [];
  for (const build of builds) {
    for (const setup of setups) {
      const origin = build.served[setup.serving]!.origin;
      const empty = await benchContext(browser, origin, setup.profile, cleanups);
      const loaded = await benchContext(browser, origin, setup.profile, cleanups);
      const seedBegan = performance.now();
      await seedDatabase(loaded, { areas: benchAreas(), events: benchEvents(), tasks: benchTasks() });
      const name = `${build.name === "" ? "" : `${build.name}, `}${setup.name}: `;
      console.log(`[today bench] ${name}seeded 10,000 tasks and 1,200 events through the write path in ${Math.round(performance.now() - seedBegan)} ms`);
      runs.push({ name, empty, loaded, times: { empty: [] as number[], loaded: [] as number[] } });
    }
  }

  for (let round = 0; round < rounds; round += 1) {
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
      `[today bench] ${name}navigation to Today, median of ${rounds - 1} after a warm-up: empty ${Math.round(median(times.empty))} ms ` +
        `(${Math.round(Math.min(...times.empty))}–${Math.round(Math.max(...times.empty))}), loaded ${Math.round(median(times.loaded))} ms ` +
        `(${Math.round(Math.min(...times.loaded))}–${Math.round(Math.max(...times.loaded))}), ratio ${ratio.toFixed(2)}`,
    );
  }
  // This build in the first setup (by default as a returning user's browser meets it).
  const { loaded } = runs.at(-setups.length)!;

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
});
