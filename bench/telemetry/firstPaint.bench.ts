// Launch to first paint of the signed-in Today page in Chromium, for a build without the telemetry
// settings and one with them (sharing on, the default, and off), loaded in turn so all three see
// the same machine; with the script each load fetched before its first paint and in all.
//   cd app && npx vitest run --config ../bench/telemetry/vitest.config.mjs   (BENCH_ROUNDS=31 by default)
import { chromium, type Browser, type BrowserContext } from "playwright-core";
import { afterAll, beforeAll, expect, it } from "vitest";
import { freePort, serveAppFor } from "../../app/tests/browser/accountsSupport";
import { signedInContext } from "../../app/tests/browser/offlineApp";
import { chromiumFlags, userLikeAgent } from "../../app/tests/browser/support";

const rounds = Number(process.env["BENCH_ROUNDS"] ?? 31);
const zone = "Europe/Berlin";

interface Load {
  firstPaintMs: number;
  scriptBeforePaint: number;
  scriptInAll: number;
}

let browser: Browser;
let userAgent: string;
const builds: { name: string; origin: string; close(): Promise<void>; sharing: "on" | "off" }[] = [];

beforeAll(async () => {
  // Nothing listens on the service's port, nor on the telemetry hosts': sends fail at once, as
  // they would offline, while the clients' code is fetched and run as for any user.
  const serviceUrl = `http://127.0.0.1:${await freePort()}`;
  const host = new URL(serviceUrl).host;
  const settings = {
    VITE_ORBALUNE_ANALYTICS_HOST: `${serviceUrl}/analytics`,
    VITE_ORBALUNE_ANALYTICS_KEY: `phc_${"A1b2".repeat(11)}`,
    VITE_ORBALUNE_BROWSER_CRASH_REPORT_ADDRESS: `http://${"0123456789abcdef".repeat(2)}@${host}/ingest/42`,
    VITE_ORBALUNE_CRASH_REPORT_RELEASE: `orbalune-desktop@0.1.0+${"a".repeat(40)}`,
  };
  const absent = await serveAppFor(serviceUrl);
  const present = await serveAppFor(serviceUrl, {}, settings);
  builds.push({ name: "settings absent", ...absent, sharing: "on" });
  builds.push({ name: "settings present, sharing on", ...present, sharing: "on" });
  builds.push({ name: "settings present, sharing off", origin: present.origin, close: async () => {}, sharing: "off" });
  browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: chromiumFlags });
  userAgent = await userLikeAgent(browser);
});

afterAll(async () => {
  await browser?.close();
  for (const build of builds) await build.close();
});

async function contextFor(origin: string, sharing: "on" | "off"): Promise<BrowserContext> {
  const context = await signedInContext(browser, origin, { timezoneId: zone, userAgent });
  await context.addInitScript((off) => {
    Object.defineProperty(Navigator.prototype, "webdriver", { get: () => false });
    if (off) localStorage.setItem("orbalune.shareUsage", "off");
  }, sharing === "off");
  return context;
}

/** One load in a fresh context: navigation start to first contentful paint, and the scripts it fetched. */
async function loadOnce(origin: string, sharing: "on" | "off"): Promise<Load> {
  const context = await contextFor(origin, sharing);
  try {
    const page = await context.newPage();
    await page.goto("/today");
    await page.waitForSelector(".today-list", { timeout: 60_000 });
    // Long enough for a client fetched on the first page view to arrive.
    await page.waitForTimeout(1500);
    return await page.evaluate(() => {
      const paint = performance.getEntriesByName("first-contentful-paint")[0];
      if (paint === undefined) throw new Error("no first contentful paint");
      const scripts = (performance.getEntriesByType("resource") as PerformanceResourceTiming[]).filter((entry) => entry.initiatorType === "script" || entry.name.endsWith(".js"));
      const bytes = (entries: PerformanceResourceTiming[]) => entries.reduce((sum, entry) => sum + entry.decodedBodySize, 0);
      return {
        firstPaintMs: paint.startTime,
        scriptBeforePaint: bytes(scripts.filter((entry) => entry.startTime < paint.startTime)),
        scriptInAll: bytes(scripts),
      };
    });
  } finally {
    await context.close();
  }
}

const quantile = (values: number[], q: number) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(q * values.length))]!;
const kB = (bytes: number) => `${(bytes / 1000).toFixed(1)} kB`;

it("first paint and the script fetched, with the telemetry settings absent and present", async () => {
  const loads = new Map<string, Load[]>(builds.map((build) => [build.name, []]));
  for (let round = 0; round <= rounds; round += 1) {
    for (const build of builds) {
      const load = await loadOnce(build.origin, build.sharing);
      if (round > 0) loads.get(build.name)!.push(load);  // the first round warms caches and the browser
    }
  }
  const base = quantile(loads.get("settings absent")!.map((load) => load.firstPaintMs), 0.5);
  const lines = ["| build | first paint, median | p95 | vs absent | script before first paint | script in all |", "|---|---|---|---|---|---|"];
  for (const [name, runs] of loads) {
    const paints = runs.map((load) => load.firstPaintMs);
    const median = quantile(paints, 0.5);
    lines.push(
      `| ${name} | ${median.toFixed(0)} ms | ${quantile(paints, 0.95).toFixed(0)} ms | ${(((median - base) / base) * 100).toFixed(1)}% | ` +
        `${kB(quantile(runs.map((load) => load.scriptBeforePaint), 0.5))} | ${kB(quantile(runs.map((load) => load.scriptInAll), 0.5))} |`,
    );
  }
  console.log(`[telemetry bench] ${rounds} interleaved rounds after a warm-up round\n${lines.join("\n")}`);
  for (const runs of loads.values()) expect(runs).toHaveLength(rounds);
});
