// Data of a heavy user for the repeating-item benchmarks, built alike in Node and in the page.
import type { Event, Task, Timing } from "../../app/src/database/entities";
import { addDays, dateTimeToMs } from "../../app/src/recurrence/dates";
import { exceptionId } from "../../app/src/recurrence/ids";
import { utcSecondText } from "../../app/src/recurrence/civil";

const zones = ["Europe/Berlin", "America/New_York", "Asia/Tokyo", "Australia/Sydney", "Europe/London"];
const rules = ["FREQ=DAILY", "FREQ=WEEKLY;BYDAY=MO,WE,FR", "FREQ=MONTHLY;BYDAY=2TU", "FREQ=DAILY;INTERVAL=2", "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH"];

export function event(id: string, timing: Timing, fields: Partial<Event> = {}): Event {
  return { id, createdAt: 1, updatedAt: 1, source: "local", title: id, timing, status: "confirmed", reminders: [], ...fields };
}

/**
 * 1,000 repeating series (one in ten all-day, one in ten not repeating), every fifth with a moved
 * occurrence, and 10,000 tasks, half due on a date and half at a time; every item has reminders.
 */
export function reminderData(seriesCount: number, taskCount: number): { events: Event[]; tasks: Task[] } {
  const events: Event[] = [];
  for (let i = 0; i < seriesCount; i += 1) {
    const zone = zones[i % zones.length]!;
    const startDate = addDays("2024-01-01", (i * 7) % 600);
    const start = dateTimeToMs(startDate, `${String(7 + (i % 12)).padStart(2, "0")}:00`, zone);
    const timing: Timing =
      i % 10 === 9 ? { kind: "allDay", startDate, endDate: addDays(startDate, 1) } : { kind: "timed", start, end: start + 45 * 60_000, timeZone: zone };
    const reminders = i % 2 === 0 ? [{ kind: "beforeStart" as const, minutes: 10 }] : [{ kind: "atTime" as const, daysBefore: 1, time: "18:00" }];
    const series = event(`series-${i}`, timing, { reminders, ...(i % 10 === 3 ? {} : { recurrence: rules[i % rules.length]! }) });
    events.push(series);
    if (i % 5 === 0 && timing.kind === "timed") {
      const recurrenceId = utcSecondText(start + 7 * 86_400_000 * (60 + (i % 30)));
      events.push(event(exceptionId(series.id, recurrenceId), { ...timing, start: start + 3_600_000, end: start + 5_400_000 }, { seriesId: series.id, recurrenceId, reminders }));
    }
  }
  const tasks: Task[] = [];
  for (let i = 0; i < taskCount; i += 1) {
    const date = addDays("2025-10-01", i % 90);
    tasks.push({
      id: `task-${i}`,
      createdAt: 1,
      updatedAt: 1,
      source: "local",
      title: `Task ${i}`,
      repeatFrom: "due",
      sortKey: "",
      reminders: [{ kind: "beforeStart", minutes: 30 }],
      due: i % 2 === 0 ? { kind: "date", date } : { kind: "time", at: dateTimeToMs(date, "09:00", zones[i % zones.length]!), timeZone: zones[i % zones.length]! },
      ...(i % 7 === 0 ? { completedAt: 5 } : {}),
    });
  }
  return { events, tasks };
}
