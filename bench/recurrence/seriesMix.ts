// The mix of repeating series the recurrence and calendar benchmarks share: daily, every other day, weekly and
// fortnightly with BYDAY, monthly with ordinal BYDAY; one in ten all-day; start times over five zones; one moved
// occurrence for every fifth series.
import type { Event, Timing } from "../../app/src/database/entities";
import { addDays, dateTimeToMs } from "../../app/src/recurrence/dates";
import { exceptionId } from "../../app/src/recurrence/ids";

const zones = ["Europe/Berlin", "America/New_York", "Asia/Tokyo", "Australia/Sydney", "Europe/London"];
const rules = [
  "FREQ=DAILY",
  "FREQ=WEEKLY;BYDAY=MO,WE,FR",
  "FREQ=MONTHLY;BYDAY=2TU",
  "FREQ=DAILY;INTERVAL=2",
  "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH",
  "FREQ=MONTHLY;BYDAY=-1FR,1MO",
];

export function baseEvent(id: string, timing: Timing, recurrence?: string): Event {
  const event: Event = { id, createdAt: 1, updatedAt: 1, source: "local", title: id, timing, status: "confirmed", reminders: [] };
  if (recurrence !== undefined) event.recurrence = recurrence;
  return event;
}

export function makeSeries(count: number): { series: Event[]; exceptions: Event[] } {
  const series: Event[] = [];
  const exceptions: Event[] = [];
  for (let i = 0; i < count; i += 1) {
    const zone = zones[i % zones.length]!;
    const startDate = addDays("2024-01-01", (i * 7) % 600);
    const time = `${String(7 + (i % 12)).padStart(2, "0")}:${i % 2 === 0 ? "00" : "30"}`;
    const start = dateTimeToMs(startDate, time, zone);
    const timing: Timing =
      i % 10 === 9
        ? { kind: "allDay", startDate, endDate: addDays(startDate, 1 + (i % 3)) }
        : { kind: "timed", start, end: start + 45 * 60_000, timeZone: zone };
    const one = baseEvent(`series-${i}`, timing, rules[i % rules.length]);
    series.push(one);
    if (i % 5 === 0 && timing.kind === "timed") {
      // One moved occurrence for every fifth series, somewhere in the viewed weeks or not.
      const recurrenceId = new Date(start + 7 * 86_400_000 * (60 + (i % 30))).toISOString().slice(0, 19) + "Z";
      exceptions.push({ ...baseEvent(exceptionId(one.id, recurrenceId), { ...timing, start: start + 3_600_000 }), seriesId: one.id, recurrenceId });
    }
  }
  return { series, exceptions };
}

