import { expect, test } from "vitest";
import type { Event, Timing } from "../database/entities";
import { dateTimeToMs } from "./dates";
import { isOccurrence, occurrencesAmong } from "./expand";

const ZONE = "America/New_York";
const start = dateTimeToMs("2025-03-06", "08:00", ZONE);
const timed: Timing = { kind: "timed", start, end: start + 1_800_000, timeZone: ZONE };
const allDay: Timing = { kind: "allDay", startDate: "2025-03-06", endDate: "2025-03-07" };

function series(timing: Timing, recurrence: string | undefined): Event {
  return { id: "s", createdAt: 1, updatedAt: 1, source: "local", title: "s", timing, recurrence, status: "confirmed", reminders: [] };
}

// Across the US change to summer time on 9 March, past COUNT, between occurrences, and not ids at all.
const timedIds = ["2025-03-06T13:00:00Z", "2025-03-08T13:00:00Z", "2025-03-10T12:00:00Z", "2025-03-10T13:00:00Z", "2025-03-12T12:00:00Z", "2025-03-30T12:00:00Z", "2025-03-05T13:00:00Z", "garbage", "2025-02-30T12:00:00Z"];
const allDayIds = ["2025-03-06", "2025-03-08", "2025-03-09", "2025-03-12", "2025-03-13", "2025-03-05", "2025-3-7", "2025-02-30"];

test.each<[string, Timing, string | undefined, string[]]>([
  ["timed, COUNT", timed, "FREQ=DAILY;COUNT=5", timedIds],
  ["timed, weekly COUNT", timed, "FREQ=WEEKLY;BYDAY=TH,SA;COUNT=3", timedIds],
  ["timed, no COUNT", timed, "FREQ=DAILY;INTERVAL=2", timedIds],
  ["timed, no rule", timed, undefined, timedIds],
  ["all-day, COUNT", allDay, "FREQ=DAILY;COUNT=7", allDayIds],
  ["all-day, unsupported rule", allDay, "FREQ=SECONDLY", allDayIds],
])("%s: the same answer as asking for each id", (_name, timing, rule, ids) => {
  const event = series(timing, rule);
  expect(occurrencesAmong(event, ids)).toEqual(new Set(ids.filter((id) => isOccurrence(event, id))));
});
