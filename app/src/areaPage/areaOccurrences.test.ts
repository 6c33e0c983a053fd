import { expect, test } from "vitest";
import type { Event, Timing } from "../database/entities";
import { dateTimeToMs } from "../recurrence/dates";
import { exceptionId } from "../recurrence/ids";
import { areaOccurrences } from "./areaOccurrences";

const zone = "Europe/Berlin";
const today = "2026-01-05";

function timed(date: string, time: string): Timing {
  const start = dateTimeToMs(date, time, zone);
  return { kind: "timed", start, end: start + 3_600_000, timeZone: zone };
}

function event(id: string, timing: Timing, fields: Partial<Event> = {}): Event {
  return { id, title: id, timing, status: "confirmed", reminders: [], createdAt: 1, updatedAt: 1, source: "local", ...fields };
}

/** The exception of a daily 09:00 series' occurrence on a date, with its own area. */
function exceptionOf(seriesId: string, date: string, areaId: string, time = "09:00"): Event {
  const recurrenceId = new Date(dateTimeToMs(date, "09:00", zone)).toISOString().replace(".000", "");
  return event(exceptionId(seriesId, recurrenceId), timed(date, time), { title: `${seriesId} on ${date}`, seriesId, recurrenceId, areaId });
}

const work = event("work", timed("2026-01-01", "09:00"), { areaId: "A", recurrence: "FREQ=DAILY" });
const home = event("home", timed("2026-01-01", "09:00"), { areaId: "B", recurrence: "FREQ=DAILY" });
const single = event("single", timed("2026-01-20", "12:00"), { areaId: "A" });

test.each([
  { name: "each of the area's series once, by start", events: [single, work, home], expected: ["work", "single"] },
  {
    name: "today's occurrence moved to another area leaves; the next one is shown",
    events: [work, exceptionOf("work", today, "B")],
    expected: ["work"],
    firstDate: "2026-01-06",
  },
  {
    name: "an occurrence of another area's series moved into this area is not shown",
    events: [home, exceptionOf("home", today, "A", "08:00")],
    expected: [],
  },
  {
    name: "a moved exception that stays in the area is the series' first",
    events: [work, exceptionOf("work", "2026-01-06", "A", "06:00"), exceptionOf("work", today, "A", "23:00")],
    expected: ["work on 2026-01-05"],
  },
])("$name", ({ events, expected, firstDate }) => {
  const occurrences = areaOccurrences({ events, areaId: "A", today, timeZone: zone });
  expect(occurrences.map((occurrence) => occurrence.event.title)).toEqual(expected);
  if (firstDate !== undefined) expect(occurrences[0]!.recurrenceId.slice(0, 10)).toBe(firstDate);
});
