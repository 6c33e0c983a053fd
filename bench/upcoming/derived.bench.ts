// The Upcoming page's derived data from whole tables, on the Today benchmarks' heavy data: each
// series' first occurrence in the 91 days, the open tasks dated today or later and the day groups.
// Beside it the plain way (every occurrence listed, sorted, the first per series kept) for scale.
import { expect, it } from "vitest";
import { addDays } from "../../app/src/recurrence/dates";
import { temporalSource } from "../../app/src/recurrence/temporal";
import { dateRangeBounds, firstPerSeries, listOccurrences } from "../../app/src/tasks/dayView";
import { sortOccurrencesByStart } from "../../app/src/tasks/firstOccurrences";
import { upcomingDays, upcomingHorizonDays, upcomingOccurrences, upcomingTasks } from "../../app/src/upcoming/upcomingDays";
import { benchEvents, benchTasks, benchToday, benchZone } from "../today/fixture";

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

function measure<T>(run: () => T, rounds: number): { times: number[]; cpuTimes: number[]; last: T } {
  for (let i = 0; i < 3; i += 1) run();
  const times: number[] = [];
  const cpuTimes: number[] = [];
  let last = run();
  for (let i = 0; i < rounds; i += 1) {
    (globalThis as { gc?: () => void }).gc?.();
    const began = performance.now();
    const cpuBegan = process.cpuUsage();
    last = run();
    const cpu = process.cpuUsage(cpuBegan);
    times.push(performance.now() - began);
    cpuTimes.push((cpu.user + cpu.system) / 1000);
  }
  return { times, cpuTimes, last };
}

const figure = ({ times, cpuTimes }: { times: number[]; cpuTimes: number[] }) =>
  `median ${median(times).toFixed(1)} ms (${Math.min(...times).toFixed(1)}–${Math.max(...times).toFixed(1)}), process CPU time median ${median(cpuTimes).toFixed(1)} ms`;

it("Upcoming's derived data for 10,000 tasks, 1,000 series and 200 exceptions", () => {
  const tasks = benchTasks();
  const events = benchEvents();
  const fast = measure(() => {
    const occurrences = upcomingOccurrences({ events, today: benchToday, timeZone: benchZone });
    const open = upcomingTasks({ tasks, today: benchToday, timeZone: benchZone });
    return upcomingDays({ occurrences, tasks: open, today: benchToday, timeZone: benchZone });
  }, 25);
  const range = dateRangeBounds(benchToday, addDays(benchToday, upcomingHorizonDays), benchZone);
  const plain = measure(() => firstPerSeries(sortOccurrencesByStart(listOccurrences({ events, range, timeZone: benchZone }), benchZone)), 5);
  const rows = fast.last.reduce((sum, day) => sum + day.occurrences.length + day.tasks.length, 0);
  console.log(
    `[upcoming bench] Temporal: ${temporalSource}; derived data: ${figure(fast)}; ${fast.last.length} days, ${rows} rows. ` +
      `Plain first occurrences (list 91 days, sort, first per series): ${figure(plain)}, ${plain.last.length} series.`,
  );
  expect(fast.last.flatMap((day) => day.occurrences).length).toBe(plain.last.length);
});
