import { describe, expect, test } from "vitest";
import type { Event, Task, Timing } from "../database/entities";
import { dateTimeToMs } from "../recurrence/dates";
import { exceptionId } from "../recurrence/ids";
import { upcomingDays, upcomingGroupTitle, upcomingOccurrences, upcomingTasks } from "./upcomingDays";

const zone = "Europe/Berlin";
const today = "2026-01-05"; // a Monday

function event(id: string, timing: Timing, fields: Partial<Event> = {}): Event {
  return { id, title: id, timing, status: "confirmed", reminders: [], createdAt: 1, updatedAt: 1, source: "local", ...fields };
}

function task(id: string, fields: Partial<Task> = {}): Task {
  return { id, title: id, repeatFrom: "due", sortKey: "", reminders: [], createdAt: 1, updatedAt: 1, source: "local", ...fields };
}

function timed(date: string, time: string, minutes: number): Timing {
  const start = dateTimeToMs(date, time, zone);
  return { kind: "timed", start, end: start + minutes * 60_000, timeZone: zone };
}

const allDay = (startDate: string, endDate: string): Timing => ({ kind: "allDay", startDate, endDate });

/** Each day as its date and the titles of its rows, events then tasks. */
function page(events: Event[], tasks: Task[] = []) {
  const occurrences = upcomingOccurrences({ events, today, timeZone: zone });
  return upcomingDays({ occurrences, tasks: upcomingTasks({ tasks, today, timeZone: zone }), today, timeZone: zone }).map((day) => [
    day.date,
    [...day.occurrences.map((occurrence) => occurrence.event.title), ...day.tasks.map((item) => item.title)],
  ]);
}

describe("upcoming day groups", () => {
  test.each([
    {
      name: "equal starts keep the events' order",
      events: [event("b", timed(today, "10:00", 30)), event("a", timed(today, "10:00", 60))],
      expected: [[today, ["b", "a"]]],
    },
    {
      name: "an all-day event comes before one starting at 00:00",
      events: [event("midnight", timed("2026-01-06", "00:00", 30)), event("holiday", allDay("2026-01-06", "2026-01-07"))],
      expected: [["2026-01-06", ["holiday", "midnight"]]],
    },
    {
      name: "what started before today and still runs is grouped under its start, first",
      events: [event("later", timed(today, "09:00", 60)), event("trip", allDay("2026-01-03", "2026-01-07")), event("night", timed("2026-01-04", "23:00", 120))],
      expected: [["2026-01-03", ["trip"]], ["2026-01-04", ["night"]], [today, ["later"]]],
    },
    {
      name: "a daily series shows once, even when today's has already ended",
      events: [event("standup", timed("2025-12-01", "00:15", 15), { recurrence: "FREQ=DAILY" })],
      expected: [[today, ["standup"]]],
    },
    {
      name: "the horizon ends at 00:00 of the 91st day",
      events: [event("inside", allDay("2026-04-05", "2026-04-06")), event("outside", timed("2026-04-06", "00:00", 30))],
      expected: [["2026-04-05", ["inside"]]],
    },
  ])("$name", ({ events, expected }) => {
    expect(page(events)).toEqual(expected);
  });

  test("a series whose first occurrence is a moved exception shows the exception", () => {
    const series = event("weekly", timed("2026-01-01", "09:00", 60), { recurrence: "FREQ=WEEKLY" });
    // Thursday 8 January moved back to Tuesday 6 January, and renamed.
    const moved = event(exceptionId("weekly", "2026-01-08T08:00:00Z"), timed("2026-01-06", "15:00", 60), {
      title: "moved",
      seriesId: "weekly",
      recurrenceId: "2026-01-08T08:00:00Z",
    });
    expect(page([series, moved])).toEqual([["2026-01-06", ["moved"]]]);
    const cancelledFirst = { ...moved, timing: timed("2026-01-08", "09:00", 60), status: "cancelled" as const };
    expect(page([series, cancelledFirst])).toEqual([["2026-01-15", ["weekly"]]]);
  });

  test("tasks: open ones dated today or later, after the day's events, in list order", () => {
    const tasks = [
      task("overdue", { due: { kind: "date", date: "2026-01-04" } }),
      task("scheduled today", { schedule: { start: dateTimeToMs(today, "14:00", zone), end: dateTimeToMs(today, "15:00", zone), timeZone: zone } }),
      task("due today", { due: { kind: "date", date: today } }),
      task("done", { due: { kind: "date", date: today }, completedAt: 5 }),
      task("deleted", { due: { kind: "date", date: today }, deletedAt: 5 }),
      task("undated"),
      task("next year", { due: { kind: "date", date: "2027-01-05" } }),
    ];
    expect(page([event("meeting", timed(today, "16:00", 30))], tasks)).toEqual([
      [today, ["meeting", "scheduled today", "due today"]],
      ["2027-01-05", ["next year"]],
    ]);
  });
});

test.each([
  { date: today, title: "Today · Mon, January 5" },
  { date: "2026-01-06", title: "Tomorrow · Tue, January 6" },
  { date: "2026-01-07", title: "Wed, January 7" },
  { date: "2026-01-03", title: "Sat, January 3" },
])("upcomingGroupTitle of $date", ({ date, title }) => {
  expect(upcomingGroupTitle(date, today)).toBe(title);
});
