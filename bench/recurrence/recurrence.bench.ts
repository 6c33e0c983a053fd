// Series expansion speed: a month view (six weeks) over 1,000 repeating series, and one week of a ten-year
// daily series far from its start. Figures go to stdout; bench/README.md keeps the latest ones.
import { expect, it } from "vitest";
import type { Timing } from "../../app/src/database/entities";
import { addDays, dateTimeToMs } from "../../app/src/recurrence/dates";
import { expandSeries } from "../../app/src/recurrence/expand";
import { temporalSource } from "../../app/src/recurrence/temporal";
import { baseEvent, makeSeries } from "./seriesMix";

const VIEWER_ZONE = "Europe/Berlin";

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

function measure(runs: number, body: () => number): { medianMs: number; minMs: number; maxMs: number; occurrences: number } {
  for (let i = 0; i < 3; i += 1) body(); // warm-up: JIT and the zone caches
  const times: number[] = [];
  let occurrences = 0;
  for (let i = 0; i < runs; i += 1) {
    const began = performance.now();
    occurrences = body();
    times.push(performance.now() - began);
  }
  return { medianMs: median(times), minMs: Math.min(...times), maxMs: Math.max(...times), occurrences };
}

const format = (ms: number) => ms.toFixed(ms < 1 ? 3 : 1);

it("month view of 1,000 series", () => {
  const { series, exceptions } = makeSeries(1000);
  const range = { start: dateTimeToMs("2025-09-29", "00:00", VIEWER_ZONE), end: dateTimeToMs("2025-11-10", "00:00", VIEWER_ZONE) };
  const result = measure(25, () => {
    let total = 0;
    for (const one of series) total += expandSeries({ series: one, exceptions, range, timeZone: VIEWER_ZONE }).length;
    return total;
  });
  console.log(
    `[recurrence bench] Temporal: ${temporalSource}; 1,000 series over 6 weeks (${exceptions.length} exceptions passed to each call): ` +
      `median ${format(result.medianMs)} ms (${format(result.minMs)}–${format(result.maxMs)}), ${result.occurrences} occurrences, ` +
      `${Math.round(result.occurrences / (result.medianMs / 1000)).toLocaleString("en-US")} occurrences/s`,
  );
  expect(result.occurrences).toBeGreaterThan(10_000);
});

it("one week of a ten-year daily series, near and far from its start", () => {
  const zone = "America/New_York";
  const start = dateTimeToMs("2016-01-04", "08:00", zone);
  const timing: Timing = { kind: "timed", start, end: start + 30 * 60_000, timeZone: zone };
  const openEnded = baseEvent("daily", timing, "FREQ=DAILY;UNTIL=20251231");
  const counted = baseEvent("daily-count", timing, "FREQ=DAILY;COUNT=3650");
  const week = (date: string) => ({ start: dateTimeToMs(date, "00:00", zone), end: dateTimeToMs(addDays(date, 7), "00:00", zone) });
  const cases = [
    ["UNTIL, first week", openEnded, week("2016-01-04")],
    ["UNTIL, a week 9.5 years on", openEnded, week("2025-06-02")],
    ["COUNT=3650, a week 9.5 years on (walks from the start, as COUNT requires)", counted, week("2025-06-02")],
  ] as const;
  for (const [label, series, range] of cases) {
    const result = measure(200, () => expandSeries({ series, exceptions: [], range, timeZone: zone }).length);
    console.log(
      `[recurrence bench] Temporal: ${temporalSource}; ten-year daily series, ${label}: median ${format(result.medianMs)} ms ` +
        `(${format(result.minMs)}–${format(result.maxMs)}), ${result.occurrences} occurrences, ` +
        `${Math.round(result.occurrences / (result.medianMs / 1000)).toLocaleString("en-US")} occurrences/s`,
    );
    expect(result.occurrences).toBe(7);
  }
});
