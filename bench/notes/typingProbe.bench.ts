// Where a key typed in the 1 MB note spends its time in Chromium: a CPU profile of the page's script
// (self time by function, the build unminified so each function is named) and a trace of the page's
// main thread summed by kind (script, style, layout, the input method's update, paint). Run only on
// request, from app/:
//   NOTE_PROBE=1 npx vitest run --config ../bench/notes/vitest.config.mjs typingProbe
// NOTE_PROBE_PLACE=start|middle|end picks where to type (end unless given).
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type CDPSession } from "playwright-core";
import { build } from "vite";
import { afterAll, beforeAll, it } from "vitest";
import type { TypingPlace } from "../../app/tests/browser/noteBench/largeNoteBench";
import { chromiumFlags, serve } from "../../app/tests/browser/support";
import { profileTree, type Profile, type TraceEvent } from "../traceEvents";

const isRequested = process.env["NOTE_PROBE"] === "1";
const place = (process.env["NOTE_PROBE_PLACE"] ?? "end") as TypingPlace;
const pagePath = "/tests/browser/noteBench/largeNote.html";
const appRoot = fileURLToPath(new URL("../../app", import.meta.url));
const keys = 30;

let outDir: string;
let server: Awaited<ReturnType<typeof serve>>;
let browser: Browser;

beforeAll(async () => {
  if (!isRequested) return;
  outDir = mkdtempSync(join(tmpdir(), "orbalune-note-probe-"));
  const runnerEnv = process.env["NODE_ENV"];
  process.env["NODE_ENV"] = "production";
  try {
    await build({
      root: appRoot,
      configFile: join(appRoot, "vite.config.ts"),
      logLevel: "warn",
      build: { outDir, emptyOutDir: true, minify: false, rollupOptions: { input: join(appRoot, pagePath) } },
    });
  } finally {
    process.env["NODE_ENV"] = runnerEnv;
  }
  server = await serve(outDir);
  browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: chromiumFlags });
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
  if (outDir !== undefined) rmSync(outDir, { recursive: true, force: true });
});

/** Self and total time per function, per key typed. */
function profileByFunction(profile: Profile, perKey: number): string {
  const { nodeById, parentOf, label } = profileTree(profile);
  const own = new Map<string, number>();
  const within = new Map<string, number>();
  const deltas = profile.timeDeltas ?? [];
  (profile.samples ?? []).forEach((id, index) => {
    const ms = (deltas[index + 1] ?? 0) / 1000;
    if (nodeById.get(id)!.callFrame.functionName === "(idle)") return;
    own.set(label(id), (own.get(label(id)) ?? 0) + ms);
    const seen = new Set<string>();
    for (let node: number | undefined = id; node !== undefined; node = parentOf.get(node)) {
      const name = label(node);
      if (seen.has(name) || /^\((root|program)\)/.test(name)) continue;
      seen.add(name);
      within.set(name, (within.get(name) ?? 0) + ms);
    }
  });
  const top = (times: Map<string, number>, count: number) =>
    [...times].sort((a, b) => b[1] - a[1]).slice(0, count).map(([name, ms]) => `    ${(ms / perKey).toFixed(2)} ms ${name}`).join("\n");
  return `  own, per key:\n${top(own, 25)}\n  within (callees included), per key:\n${top(within, 40)}`;
}

const threadOf = (event: TraceEvent) => `${event.pid}:${event.tid}`;

/** The busiest renderer main thread's complete events, each with its time less its children's. */
function pageThreadEvents(events: readonly TraceEvent[]): (TraceEvent & { self: number })[] {
  const rendererThreads = new Set(events.filter((event) => event.ph === "M" && event.args?.name === "CrRendererMain").map(threadOf));
  const taskTime = new Map<string, number>();
  for (const event of events) {
    if (event.ph === "X" && event.name === "RunTask" && rendererThreads.has(threadOf(event))) taskTime.set(threadOf(event), (taskTime.get(threadOf(event)) ?? 0) + (event.dur ?? 0));
  }
  const page = [...taskTime].sort((a, b) => b[1] - a[1])[0]?.[0];
  const complete = events
    .filter((event) => event.ph === "X" && threadOf(event) === page)
    .map((event) => ({ ...event, self: event.dur ?? 0 }))
    .sort((a, b) => a.ts - b.ts || (b.dur ?? 0) - (a.dur ?? 0));
  const open: (TraceEvent & { self: number })[] = [];
  for (const event of complete) {
    while (open.length > 0 && open.at(-1)!.ts + (open.at(-1)!.dur ?? 0) <= event.ts) open.pop();
    const parent = open.at(-1);
    if (parent !== undefined) parent.self -= event.dur ?? 0;
    open.push(event);
  }
  return complete;
}

/** Self time by event name, per key, largest first. */
function byName(events: readonly (TraceEvent & { self: number })[], perKey: number): string {
  const sums = new Map<string, { ms: number; count: number }>();
  for (const event of events) {
    const sum = sums.get(event.name) ?? { ms: 0, count: 0 };
    sum.ms += event.self / 1000;
    sum.count += 1;
    sums.set(event.name, sum);
  }
  return [...sums]
    .sort((a, b) => b[1].ms - a[1].ms)
    .slice(0, 25)
    .map(([name, { ms, count }]) => `    ${(ms / perKey).toFixed(2)} ms ${name} (${count})`)
    .join("\n");
}

/**
 * The page thread's self time per key by kind, split at the document's update: from each keydown
 * to the update the page marks, and from there to the next keydown.
 */
function pageThreadByKind(events: readonly TraceEvent[], perKey: number): string {
  const thread = pageThreadEvents(events);
  const keydowns = thread.filter((event) => event.name === "EventDispatch" && event.args?.data?.type === "keydown").map((event) => event.ts);
  const updates = events.filter((event) => event.name === "note-document-update").map((event) => event.ts);
  const before: typeof thread = [];
  const after: typeof thread = [];
  for (const event of thread) {
    const key = keydowns.findLastIndex((at) => at <= event.ts);
    if (key < 0) continue;
    const update = updates.find((at) => at >= keydowns[key]!);
    (update !== undefined && event.ts < update ? before : after).push(event);
  }
  const last = keydowns.at(-2);
  const sequence = last === undefined ? [] : thread.filter((event) => event.ts >= last && event.ts < keydowns.at(-1)! && (event.dur ?? 0) > 300);
  const sequenceText = sequence.map((event) => `    +${((event.ts - last!) / 1000).toFixed(1)} ${event.name} ${((event.dur ?? 0) / 1000).toFixed(1)} ms`).join("\n");
  return `  one key's events over 0.3 ms, in order:\n${sequenceText}\n  updates at ${updates.filter((at) => last !== undefined && at >= last).map((at) => `+${((at - last!) / 1000).toFixed(1)}`).join(" ")}\n  keydown to the document's update (${keydowns.length} keys, ${updates.length} updates):\n${byName(before, perKey)}\n  after it, until the next key:\n${byName(after, perKey)}`;
}

async function typeKeys(page: import("playwright-core").Page): Promise<number[]> {
  for (let key = 0; key < keys; key += 1) {
    await page.keyboard.press(key % 8 === 7 ? "Space" : "KeyX");
    await page.waitForFunction(async (count) => (await window.__largeNote).keysTimed() > count, key, { timeout: 60_000 });
    await page.waitForTimeout(50);
  }
  return (await page.evaluate(async () => (await window.__largeNote).takeTypingTimes())).update;
}

async function traced(cdp: CDPSession, run: () => Promise<unknown>): Promise<TraceEvent[]> {
  const events: TraceEvent[] = [];
  const collect = ({ value }: { value: object[] }) => events.push(...(value as TraceEvent[]));
  cdp.on("Tracing.dataCollected", collect);
  await cdp.send("Tracing.start", {
    categories: "blink,blink.user_timing,input,editing,devtools.timeline,disabled-by-default-devtools.timeline",
    transferMode: "ReportEvents",
  });
  await run();
  const complete = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
  await cdp.send("Tracing.end");
  await complete;
  cdp.off("Tracing.dataCollected", collect);
  return events;
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? Number.NaN;

it.runIf(isRequested)("splits each key typed in the 1 MB note", async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  await page.goto(`${server.origin}${pagePath}`);
  await page.evaluate(async () => (await window.__largeNote).seed());
  await page.evaluate(async () => (await window.__largeNote).open("skipping"));
  await page.evaluate(async (where) => (await window.__largeNote).place(where), place);
  const warm = await typeKeys(page);
  console.log(`[note probe] ${place}: warm-up keys, median ${median(warm).toFixed(1)} ms`);

  const cdp = await context.newCDPSession(page);
  const events = await traced(cdp, () => typeKeys(page));
  console.log(`[note probe] ${place}: the page thread per key, by kind:\n${pageThreadByKind(events, keys)}`);

  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 100 });
  await cdp.send("Profiler.start");
  const times = await typeKeys(page);
  const { profile } = await cdp.send("Profiler.stop");
  console.log(`[note probe] ${place}: keydown to document update while profiled, median ${median(times).toFixed(1)} ms`);
  console.log(`[note probe] ${place}: the page's script:\n${profileByFunction(profile as Profile, keys)}`);
  const untimed = await typeKeys(page);
  console.log(`[note probe] ${place}: keydown to document update, median ${median(untimed).toFixed(1)} ms (${untimed.map((ms) => ms.toFixed(0)).join(" ")})`);
  await context.close();
});
