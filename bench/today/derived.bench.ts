// The Today page's derived data from whole tables: the day's occurrences, the timeline items, the
// scheduled items and the buckets, as the page computes them on every table change.
import { expect, it } from "vitest";
import { dayBounds, listOccurrences, todayBuckets, toTimelineItems } from "../../app/src/tasks/dayView";
import { orderAreas } from "../../app/src/tasks/areas";
import { temporalSource } from "../../app/src/recurrence/temporal";
import { benchAreas, benchEvents, benchTasks, benchToday, benchZone } from "./fixture";

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

it("Today's derived data for 10,000 tasks, 1,000 series and 200 exceptions", () => {
  const tasks = benchTasks();
  const events = benchEvents();
  const areas = orderAreas(benchAreas());
  const derive = () => {
    const occurrences = listOccurrences({ events, range: dayBounds(benchToday, benchZone), timeZone: benchZone });
    const items = toTimelineItems({ occurrences, tasks, areas, timeZone: benchZone, includeDueTasks: false });
    const hasScheduled = items.some((item) => item.kind === "task" && !item.isAllDay);
    const buckets = todayBuckets({ tasks, today: benchToday, timeZone: benchZone });
    return { occurrences: occurrences.length, items: items.length, hasScheduled, buckets };
  };
  for (let i = 0; i < 3; i += 1) derive();
  const times: number[] = [];
  let last = derive();
  for (let i = 0; i < 25; i += 1) {
    (globalThis as { gc?: () => void }).gc?.();
    const began = performance.now();
    last = derive();
    times.push(performance.now() - began);
  }
  const exceptions = events.filter((event) => event.seriesId !== undefined).length;
  console.log(
    `[today bench] Temporal: ${temporalSource}; ${tasks.length} tasks, ${events.length - exceptions} series, ${exceptions} exceptions: ` +
      `median ${median(times).toFixed(1)} ms (${Math.min(...times).toFixed(1)}–${Math.max(...times).toFixed(1)}); ` +
      `${last.occurrences} occurrences, ${last.items} items, overdue ${last.buckets.overdue.length}, ` +
      `due today ${last.buckets.dueToday.length}, done today ${last.buckets.doneToday.length}`,
  );
  expect(last.buckets.overdue.length).toBeGreaterThanOrEqual(1000);
  expect(exceptions).toBe(200);
});
