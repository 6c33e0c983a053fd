// Repeating items: one reminder check of the main window over a heavy user's data in Chromium, the
// next task of a task ten years overdue, and the rows of a "following" edit of a ten-year daily
// series with 500 exceptions. Figures go to stdout; bench/README.md keeps the latest ones.
import { rmSync } from "node:fs";
import { afterAll, expect, it } from "vitest";
import type { Event, Task, Timing } from "../../app/src/database/entities";
import { addDays, dateTimeToMs } from "../../app/src/recurrence/dates";
import { exceptionId } from "../../app/src/recurrence/ids";
import { utcSecondText } from "../../app/src/recurrence/civil";
import { temporalSource } from "../../app/src/recurrence/temporal";
import { nextRepeatTask } from "../../app/src/recurrence/taskRepeat";
import { applyEditScope } from "../../app/src/repeating/occurrenceRows";
import { buildHarness, launchBrowser, serve } from "../../app/tests/browser/support";
import { event } from "./fixtures";

const format = (ms: number) => ms.toFixed(ms < 1 ? 3 : 1);

function summary(times: number[]): { median: number; text: string } {
  const sorted = [...times].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)]!;
  return { median, text: `median ${format(median)} ms (${format(sorted[0]!)}–${format(sorted.at(-1)!)}), ${times.length} runs` };
}

function timed(runs: number, body: () => unknown): number[] {
  for (let i = 0; i < 3; i += 1) body();
  const times: number[] = [];
  for (let i = 0; i < runs; i += 1) {
    const began = performance.now();
    body();
    times.push(performance.now() - began);
  }
  return times;
}

const cleanups: (() => Promise<void> | void)[] = [];
afterAll(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup();
});

it("one reminder check over 1,000 series and 10,000 tasks in Chromium", async () => {
  const page = "/tests/browser/reminderBench/index.html";
  const outDir = await buildHarness(page);
  cleanups.push(() => rmSync(outDir, { recursive: true, force: true }));
  const server = await serve(outDir);
  cleanups.push(() => server.close());
  const browser = await launchBrowser();
  cleanups.push(() => browser.close());
  const tab = await browser.context.newPage();
  await tab.goto(`${server.origin}${page}`);
  await tab.waitForFunction(() => typeof window.__reminderBench === "function", undefined, { timeout: 30_000 });
  const { times, shown } = await tab.evaluate((runs) => window.__reminderBench(runs), 40);
  console.log(`[repeating bench] reminder check, 1,000 series + 10,000 tasks, Chromium: ${summary(times).text}; ${shown} notifications due`);
  expect(times).toHaveLength(40);
});

it("the next task of a daily task ten years overdue", () => {
  const task: Task = {
    id: "overdue",
    createdAt: 1,
    updatedAt: 1,
    source: "local",
    title: "Stretch",
    due: { kind: "time", at: dateTimeToMs("2015-03-10", "07:00", "Europe/Berlin"), timeZone: "Europe/Berlin" },
    recurrence: "FREQ=DAILY",
    repeatFrom: "due",
    sortKey: "",
    reminders: [],
  };
  const now = dateTimeToMs("2025-03-12", "12:00", "Europe/Berlin");
  let next: Task | undefined;
  const times = timed(50, () => (next = nextRepeatTask({ task, now, timeZone: "Europe/Berlin" })));
  console.log(`[repeating bench] Temporal: ${temporalSource}; nextRepeatTask ten years overdue: ${summary(times).text}`);
  expect(next?.due).toEqual({ kind: "time", at: dateTimeToMs("2025-03-13", "07:00", "Europe/Berlin"), timeZone: "Europe/Berlin" });
});

it("\"following\" on a ten-year daily series with 500 exceptions", () => {
  const zone = "America/New_York";
  const start = dateTimeToMs("2016-01-04", "08:00", zone);
  const timing: Timing = { kind: "timed", start, end: start + 30 * 60_000, timeZone: zone };
  const series = event("daily", timing, { recurrence: "FREQ=DAILY;COUNT=3650" });
  // 500 moved occurrences spread over the ten years, every seventh day.
  const exceptions: Event[] = [];
  for (let i = 0; i < 500; i += 1) {
    const occurrenceStart = dateTimeToMs(addDays("2016-01-04", i * 7), "08:00", zone);
    const recurrenceId = utcSecondText(occurrenceStart);
    exceptions.push(event(exceptionId(series.id, recurrenceId), { ...timing, start: occurrenceStart + 3_600_000, end: occurrenceStart + 5_400_000 }, { seriesId: series.id, recurrenceId }));
  }
  // Edit from about half way: 250 exceptions are deleted and moved to the new series.
  const recurrenceId = utcSecondText(dateTimeToMs(addDays("2016-01-04", 250 * 7 + 3), "08:00", zone));
  let rows: unknown[] = [];
  const times = timed(20, () => {
    rows = applyEditScope({ series, exceptions, recurrenceId, scope: "following", patch: { title: "Later" }, now: 1, newId: () => "new-series" });
  });
  console.log(`[repeating bench] Temporal: ${temporalSource}; "following" rows, ten-year daily series, 500 exceptions: ${summary(times).text}; ${rows.length} rows`);
  // The cut and the new series; 249 exceptions after the edited day deleted, and moved.
  expect(rows.length).toBe(2 + 249 + 249);
});
