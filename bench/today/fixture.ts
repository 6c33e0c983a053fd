// A heavy user's data for the Today benchmarks, in Berlin: 10,000 tasks (1,200 overdue, 300 due
// today, 400 done today, 600 scheduled, the rest later, undated or done long ago), 1,000 event
// series of several rules and zones, and 200 exceptions.
import type { Area, Event, Task, Timing } from "../../app/src/database/entities";
import { addDays, dateTimeToMs } from "../../app/src/recurrence/dates";
import { exceptionId } from "../../app/src/recurrence/ids";

export const benchZone = "Europe/Berlin";
export const benchToday = "2026-03-10";
export const benchNow = dateTimeToMs(benchToday, "09:30", benchZone);

const zones = ["Europe/Berlin", "America/New_York", "Asia/Tokyo", "Europe/London"];
const rules = ["FREQ=DAILY", "FREQ=WEEKLY;BYDAY=MO,WE,FR", "FREQ=MONTHLY;BYDAY=2TU", "FREQ=DAILY;INTERVAL=2", "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH"];
const colors = ["purple", "blue", "orange", "red", "green", "teal", "pink", "indigo"];

const base = (id: string) => ({ id, createdAt: 1, updatedAt: 1, source: "local" });
const pad = (n: number) => String(n).padStart(5, "0");

export function benchAreas(): Area[] {
  return colors.map((color, index) => ({ ...base(`area-${index}`), name: `Area ${index}`, color, sortKey: pad(index) }));
}

export function benchTasks(): Task[] {
  const tasks: Task[] = [];
  for (let i = 0; i < 10_000; i += 1) {
    const task: Task = { ...base(`task-${pad(i)}`), title: `Task ${i}`, repeatFrom: "due", sortKey: pad(i), reminders: [], areaId: `area-${i % 9}` };
    const slot = i % 100;
    if (slot < 12) task.due = { kind: "date", date: addDays(benchToday, -1 - (i % 60)) };
    else if (slot < 15) task.due = { kind: "time", at: dateTimeToMs(benchToday, "17:00", benchZone), timeZone: benchZone };
    else if (slot < 19) {
      task.due = { kind: "date", date: addDays(benchToday, -(i % 9)) };
      task.completedAt = benchNow - (i % 9) * 60_000;
    } else if (slot < 25) {
      const start = dateTimeToMs(addDays(benchToday, (i % 7) - 3), `${String(8 + (i % 10)).padStart(2, "0")}:00`, benchZone);
      task.schedule = { start, end: start + 3_600_000, timeZone: benchZone };
    } else if (slot < 60) task.due = { kind: "date", date: addDays(benchToday, 1 + (i % 200)) };
    else if (slot < 80) {
      task.due = { kind: "date", date: addDays(benchToday, -30 - (i % 300)) };
      task.completedAt = benchNow - 40 * 86_400_000;
    }
    if (i % 50 === 0) task.recurrence = "FREQ=DAILY";
    tasks.push(task);
  }
  return tasks;
}

export function benchEvents(): Event[] {
  const events: Event[] = [];
  for (let i = 0; i < 1000; i += 1) {
    const zone = zones[i % zones.length]!;
    const startDate = addDays("2025-01-06", (i * 3) % 400);
    const start = dateTimeToMs(startDate, `${String(7 + (i % 12)).padStart(2, "0")}:${i % 2 === 0 ? "00" : "30"}`, zone);
    const timing: Timing =
      i % 10 === 9 ? { kind: "allDay", startDate, endDate: addDays(startDate, 1) } : { kind: "timed", start, end: start + 45 * 60_000, timeZone: zone };
    const series: Event = { ...base(`series-${pad(i)}`), title: `Series ${i}`, timing, recurrence: rules[i % rules.length], status: "confirmed", reminders: [], areaId: `area-${i % 8}` };
    events.push(series);
    if (i % 5 === 0 && timing.kind === "timed") {
      // One moved occurrence in every fifth series, some of them today.
      const day = addDays(benchToday, (i % 11) - 5);
      const moved = dateTimeToMs(day, "06:00", benchZone);
      const recurrenceId = new Date(moved).toISOString().slice(0, 19) + "Z";
      events.push({
        ...series,
        id: exceptionId(series.id, recurrenceId),
        recurrence: undefined,
        seriesId: series.id,
        recurrenceId,
        timing: { kind: "timed", start: moved + 3_600_000, end: moved + 7_200_000, timeZone: benchZone },
      });
    }
  }
  return events;
}
