// Where a loaded Today navigation spends its time: each database round trip, the long tasks of the
// page's main thread and, in the last round, a CPU profile of the page; then what a new database
// worker's first pass over the tasks table costs. Run only on request:
//   TODAY_PROBE=1 npx vitest run --config ../bench/today/vitest.config.mjs probe
// The app is served as the static host serves it, in a profile on disk (TODAY_PROBE_PROFILE=private
// for a private context, TODAY_PROBE_UNCACHED=1 for assets without a cache header).
// TODAY_PROBE_SQL="statement;;statement" sends one statement per navigation to the cold worker
// before the page's own, to see what the first read of a new worker costs.
// TODAY_PROBE_UNMINIFIED=1 builds the app unminified, so the profile names each function;
// TODAY_PROBE_TRACE=1 traces the last two rounds instead, and sums the page thread's time by kind
// (script, style, layout, paint, garbage collection). With TODAY_BENCH_BASE (another checkout's app
// folder) a third test traces loaded navigations of both builds alternately and compares the page
// thread's busy time, which a shared machine's load disturbs less than the navigation's wall time.
import { chromium, type Browser, type BrowserContext, type CDPSession, type Page } from "playwright-core";
import { afterAll, beforeAll, it } from "vitest";
import { freePort, onDatabasePage, serveAppFor } from "../../app/tests/browser/accountsSupport";
import { chromiumFlags } from "../../app/tests/browser/support";
import { seedDatabase } from "../../app/tests/browser/todaySupport";
import { profileTree, type Profile, type TraceEvent } from "../traceEvents";
import { benchContext, type BenchProfile } from "./contexts";
import { benchAreas, benchEvents, benchTasks } from "./fixture";

const isRequested = process.env["TODAY_PROBE"] === "1";
const profile: BenchProfile = process.env["TODAY_PROBE_PROFILE"] === "private" ? "private" : "disk";
let app: { origin: string; close(): Promise<void> };
let browser: Browser;
const cleanups: (() => Promise<unknown> | void)[] = [];

beforeAll(async () => {
  if (!isRequested) return;
  app = await serveAppFor(`http://127.0.0.1:${await freePort()}`, {}, {}, {
    assetCaching: process.env["TODAY_PROBE_UNCACHED"] !== "1",
    minify: process.env["TODAY_PROBE_UNMINIFIED"] !== "1",
  });
  browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: chromiumFlags });
});

afterAll(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup();
  await browser?.close();
  await app?.close();
});

interface Trip {
  sql: string;
  posted: number;
  answered: number;
  rows: number;
}

// Wraps the page's workers so every request and its answer are timed from navigation start.
function recordWorkerTrips(): void {
  const trips: Trip[] = [];
  const marks: Record<string, number> = {};
  (window as unknown as { __trips: Trip[]; __marks: Record<string, number> }).__trips = trips;
  (window as unknown as { __marks: Record<string, number> }).__marks = marks;
  const Original = window.Worker;
  window.Worker = class extends Original {
    constructor(url: string | URL, options?: WorkerOptions) {
      super(url, options);
      marks["worker created"] = performance.now();
      const experiment = (window as unknown as { __experiment?: string }).__experiment;
      const open = new Map<number, Trip>();
      this.addEventListener("message", (event: MessageEvent) => {
        const data = event.data as { kind?: string; id?: number; rows?: unknown[] };
        if (data?.kind === "ready") {
          marks["worker ready"] = performance.now();
          if (experiment) Original.prototype.postMessage.call(this, { id: 1e9, sql: experiment, params: [] });
        }
        if (data?.id === 1e9) marks["experiment answered"] = performance.now() - marks["worker ready"]!;
        const trip = typeof data?.id === "number" ? open.get(data.id) : undefined;
        if (trip !== undefined) {
          trip.answered = performance.now();
          trip.rows = Array.isArray(data.rows) ? data.rows.length : -1;
        }
      });
      const post = this.postMessage.bind(this);
      this.postMessage = (message: unknown, ...rest: unknown[]) => {
        const request = message as { id?: number; sql?: string };
        if (typeof request?.id === "number") {
          const trip = { sql: String(request.sql).slice(0, 70), posted: performance.now(), answered: 0, rows: 0 };
          open.set(request.id, trip);
          trips.push(trip);
        }
        (post as (...args: unknown[]) => void)(message, ...rest);
      };
    }
  };
  const watch = () => {
    if (marks["rows"] === undefined && document.querySelector(".today-list .item-row")) marks["rows"] = performance.now();
    if (marks["blocks"] === undefined && document.querySelector(".today-timetable .grid-block")) marks["blocks"] = performance.now();
    if (marks["rows"] === undefined || marks["blocks"] === undefined) requestAnimationFrame(watch);
  };
  requestAnimationFrame(watch);
  document.addEventListener("DOMContentLoaded", () => (marks["DOMContentLoaded"] = performance.now()));
  try {
    const busy: [number, number][] = [];
    (window as unknown as { __busy: [number, number][] }).__busy = busy;
    new PerformanceObserver((list) => list.getEntries().forEach((entry) => busy.push([entry.startTime, entry.duration]))).observe({ type: "longtask", buffered: true });
  } catch {
    // No long-task timing in this browser.
  }
}

async function probeContext(): Promise<BrowserContext> {
  const context = await benchContext(browser, app.origin, profile, cleanups);
  await context.addInitScript(recordWorkerTrips);
  return context;
}

/** Milliseconds from navigation start until the list's rows and the timetable's blocks are drawn. */
async function openLoadedToday(page: Page): Promise<number> {
  const began = performance.now();
  await page.goto("/today");
  await page.waitForFunction(
    () => document.querySelectorAll(".today-list .item-row").length > 0 && document.querySelectorAll(".today-timetable .grid-block").length > 0,
    undefined,
    { timeout: 120_000, polling: "raf" },
  );
  return performance.now() - began;
}

async function endTracing(cdp: CDPSession): Promise<void> {
  const complete = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
  await cdp.send("Tracing.end");
  await complete;
}

/** The page's main thread: the renderer main thread that ran the most. */
function pageThreadOf(events: readonly TraceEvent[]): { thread: (event: TraceEvent) => string; page: string | undefined } {
  const thread = (event: TraceEvent) => `${event.pid}:${event.tid}`;
  const rendererThreads = new Set(events.filter((event) => event.ph === "M" && event.args?.name === "CrRendererMain").map(thread));
  const taskTime = new Map<string, number>();
  for (const event of events) {
    if (event.ph === "X" && event.name === "RunTask" && rendererThreads.has(thread(event))) taskTime.set(thread(event), (taskTime.get(thread(event)) ?? 0) + (event.dur ?? 0));
  }
  return { thread, page: [...taskTime].sort((a, b) => b[1] - a[1])[0]?.[0] };
}

it.runIf(isRequested)("times each round trip and the main thread of a loaded Today navigation", async () => {
  const loaded = await probeContext();
  await seedDatabase(loaded, { areas: benchAreas(), events: benchEvents(), tasks: benchTasks() });
  const experiments = (process.env["TODAY_PROBE_SQL"] ?? "").split(";;").filter(Boolean);
  for (let round = 0; round < Math.max(4, experiments.length); round += 1) {
    const page = await loaded.newPage();
    const experiment = experiments[round];
    if (experiment !== undefined) {
      await page.addInitScript((sql) => ((window as unknown as { __experiment?: string }).__experiment = sql), experiment);
      console.log("[today probe] experiment " + experiment);
    }
    const cdp = await page.context().newCDPSession(page);
    const isTraced = process.env["TODAY_PROBE_TRACE"] === "1" && round >= 2;
    const traceEvents: TraceEvent[] = [];
    if (isTraced) {
      cdp.on("Tracing.dataCollected", ({ value }) => traceEvents.push(...(value as TraceEvent[])));
      await cdp.send("Tracing.start", { categories: "devtools.timeline,disabled-by-default-devtools.timeline", transferMode: "ReportEvents" });
    }
    const isProfiled = round === 3 && !isTraced;
    if (isProfiled) {
      await cdp.send("Profiler.enable");
      await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
      await cdp.send("Profiler.start");
    }
    const total = await openLoadedToday(page);
    if (isTraced) {
      await endTracing(cdp);
      console.log(`[today probe] round ${round}, the page thread's time by kind: ${pageThreadTimeByKind(traceEvents)}`);
    }
    const { trips, marks, busy } = await page.evaluate(() => {
      const w = window as unknown as { __trips: Trip[]; __marks: Record<string, number>; __busy: [number, number][] };
      return { trips: w.__trips, marks: w.__marks, busy: w.__busy ?? [] };
    });
    console.log(`[today probe] round ${round}: ${Math.round(total)} ms from goto`);
    console.log(Object.entries(marks).map(([name, at]) => `  ${name} at ${Math.round(at)}`).join("\n"));
    for (const trip of trips) console.log(`  ${Math.round(trip.posted)}–${Math.round(trip.answered)} (${Math.round(trip.answered - trip.posted)} ms, ${trip.rows} rows) ${trip.sql}`);
    console.log(`  long tasks: ${busy.map(([start, ms]) => `${Math.round(start)}+${Math.round(ms)}`).join(", ")}`);
    if (isProfiled) {
      const { profile } = await cdp.send("Profiler.stop");
      const selfByFunction = new Map<string, number>();
      const dt = profile.timeDeltas ?? [];
      const nodeById = new Map(profile.nodes.map((node) => [node.id, node]));
      (profile.samples ?? []).forEach((id, index) => {
        const node = nodeById.get(id)!;
        const frame = node.callFrame;
        const name = `${frame.functionName || "(anonymous)"} ${frame.url.split("/").pop()}:${frame.lineNumber}`;
        selfByFunction.set(name, (selfByFunction.get(name) ?? 0) + (dt[index + 1] ?? 0) / 1000);
      });
      const top = [...selfByFunction].sort((a, b) => b[1] - a[1]).slice(0, 30);
      console.log(top.map(([name, ms]) => `  ${ms.toFixed(1)} ms ${name}`).join("\n"));
      console.log(busyStretches(profile).join("\n"));
    }
    await page.close();
  }
});

/** The busiest renderer main thread's complete events summed by name, largest first. */
function pageThreadTimeByKind(events: readonly TraceEvent[]): string {
  const { thread, page } = pageThreadOf(events);
  const sums = new Map<string, { ms: number; count: number }>();
  for (const event of events) {
    if (event.ph !== "X" || thread(event) !== page) continue;
    const sum = sums.get(event.name) ?? { ms: 0, count: 0 };
    sum.ms += (event.dur ?? 0) / 1000;
    sum.count += 1;
    sums.set(event.name, sum);
  }
  return [...sums]
    .sort((a, b) => b[1].ms - a[1].ms)
    .slice(0, 16)
    .map(([name, { ms, count }]) => `${name} ${Math.round(ms)} ms (${count})`)
    .join(", ");
}


/**
 * The profile's busy stretches (samples between idle ones) over 40 ms, each with the functions it spent
 * most in, callees included, and most in themselves. React's own frames are left out of the first list,
 * so the app's components and helpers show.
 */
function busyStretches(profile: Profile): string[] {
  const { nodeById, parentOf, label } = profileTree(profile);
  const deltas = profile.timeDeltas ?? [];
  const lines: string[] = [];
  let at = 0;
  let stretch: { start: number; ms: number; within: Map<string, number>; own: Map<string, number> } | undefined;
  const top = (times: Map<string, number>, count: number) =>
    [...times].sort((a, b) => b[1] - a[1]).slice(0, count).map(([name, ms]) => `${name} ${Math.round(ms)}`).join(", ");
  const close = () => {
    if (stretch !== undefined && stretch.ms > 40) {
      lines.push(`  busy from ${Math.round(stretch.start)} ms for ${Math.round(stretch.ms)} ms`, `    within: ${top(stretch.within, 25)}`, `    own: ${top(stretch.own, 10)}`);
    }
    stretch = undefined;
  };
  (profile.samples ?? []).forEach((id, index) => {
    at += (deltas[index] ?? 0) / 1000;
    const ms = (deltas[index + 1] ?? 0) / 1000;
    if (nodeById.get(id)!.callFrame.functionName === "(idle)") {
      if (ms > 0) close();
      return;
    }
    stretch ??= { start: at, ms: 0, within: new Map(), own: new Map() };
    stretch.ms += ms;
    stretch.own.set(label(id), (stretch.own.get(label(id)) ?? 0) + ms);
    const seen = new Set<string>();
    for (let node: number | undefined = id; node !== undefined; node = parentOf.get(node)) {
      const name = label(node);
      if (seen.has(name) || /^\((root|program)\)|react-dom|migrations-/.test(name)) continue;
      seen.add(name);
      stretch.within.set(name, (stretch.within.get(name) ?? 0) + ms);
    }
  });
  close();
  return lines;
}

it.runIf(isRequested)("what a new worker's first pass over the tasks table costs: cold, with its page cache released, and warm", async () => {
  const context = await benchContext(browser, app.origin, profile, cleanups);
  await seedDatabase(context, { areas: benchAreas(), events: benchEvents(), tasks: benchTasks() });
  // Reads every page of the table and returns one row.
  const pass = "SELECT count(*) AS n FROM tasks WHERE title = ''";
  for (let round = 0; round < 4; round += 1) {
    const times = await onDatabasePage(context, (page) =>
      page.evaluate(async (pass) => {
        const db = window.__harness!.db!;
        const timed = async (sql: string) => {
          const began = performance.now();
          await db.query(sql);
          return Math.round(performance.now() - began);
        };
        const cold = await timed(pass);
        await db.query("PRAGMA shrink_memory");
        const pagesOnly = await timed(pass);
        const warm = await timed(pass);
        return { cold, pagesOnly, warm };
      }, pass),
    );
    console.log(`[today probe] ${profile} profile, a new worker's pass over the tasks table: first ${times.cold} ms, again with the page cache released ${times.pagesOnly} ms, from the cache ${times.warm} ms`);
  }
  const sizes = await onDatabasePage(context, (page) =>
    page.evaluate(() =>
      window.__harness!.db!.query("SELECT name, count(*) AS pages, sum(payload) AS payload FROM dbstat GROUP BY name ORDER BY pages DESC LIMIT 6"),
    ),
  );
  const pageSize = await onDatabasePage(context, (page) => page.evaluate(() => window.__harness!.db!.query("PRAGMA page_size")));
  console.log(`[today probe] page size ${JSON.stringify(pageSize[0])}; largest tables and indices: ${sizes.map((row) => `${row["name"]} ${row["pages"]} pages (${row["payload"]} bytes)`).join(", ")}`);
});

/** The page thread's busy time of one traced navigation, in all and by kind. */
function pageThreadWork(events: readonly TraceEvent[]): Record<string, number> {
  const { thread, page } = pageThreadOf(events);
  const kinds: Record<string, string> = {
    RunTask: "busy", FunctionCall: "script", EvaluateScript: "script", "v8.evaluateModule": "script",
    UpdateLayoutTree: "style", Layout: "layout", PrePaint: "paint", Paint: "paint", Layerize: "paint", MinorGC: "gc", MajorGC: "gc",
  };
  const work: Record<string, number> = { busy: 0, script: 0, style: 0, layout: 0, paint: 0, gc: 0 };
  for (const event of events) {
    const kind = kinds[event.name];
    if (event.ph === "X" && thread(event) === page && kind !== undefined) work[kind]! += (event.dur ?? 0) / 1000;
  }
  return work;
}

const baseRoot = process.env["TODAY_BENCH_BASE"];

it.runIf(isRequested && baseRoot !== undefined)("the page thread's work in a loaded navigation, this build against another", async () => {
  const builds: Record<string, BrowserContext> = {};
  const other = await serveAppFor(`http://127.0.0.1:${await freePort()}`, {}, {}, { root: baseRoot, assetCaching: process.env["TODAY_PROBE_UNCACHED"] !== "1" });
  cleanups.push(() => other.close());
  for (const [name, origin] of [["base build", other.origin], ["this build", app.origin]] as const) {
    builds[name] = await benchContext(browser, origin, profile, cleanups);
    await seedDatabase(builds[name]!, { areas: benchAreas(), events: benchEvents(), tasks: benchTasks() });
  }
  const works: Record<string, Record<string, number>[]> = {};
  // Nine rounds, the first dropped; the order alternates so neither build always goes first.
  for (let round = 0; round < 9; round += 1) {
    const names = Object.keys(builds);
    for (const name of round % 2 === 0 ? names : names.reverse()) {
      const page = await builds[name]!.newPage();
      const cdp = await page.context().newCDPSession(page);
      const traceEvents: TraceEvent[] = [];
      cdp.on("Tracing.dataCollected", ({ value }) => traceEvents.push(...(value as TraceEvent[])));
      await cdp.send("Tracing.start", { categories: "devtools.timeline,disabled-by-default-devtools.timeline", transferMode: "ReportEvents" });
      const wall = await openLoadedToday(page);
      await endTracing(cdp);
      if (round > 0) (works[name] ??= []).push({ wall, ...pageThreadWork(traceEvents) });
      await page.close();
    }
  }
  const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
  for (const [name, rounds] of Object.entries(works)) {
    const kinds = Object.keys(rounds[0]!);
    console.log(`[today probe] ${name}, loaded navigation traced, medians of ${rounds.length}: ` + kinds.map((kind) => `${kind} ${Math.round(median(rounds.map((work) => work[kind]!)))} ms`).join(", "));
  }
});
