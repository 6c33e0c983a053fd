import { describe, expect, test } from "vitest";
import type { Area, Event, Task, Timing } from "../database/entities";
import { dateTimeToMs } from "../recurrence/dates";
import { exceptionId } from "../recurrence/ids";
import { areaColor, orderAreas } from "./areas";
import {
  dateRangeBounds,
  dayBounds,
  firstPerSeries,
  listOccurrences,
  taskDate,
  timingOverlapsDay,
  todayBuckets,
  toTimelineItems,
} from "./dayView";

const BERLIN = "Europe/Berlin";
const NEW_YORK = "America/New_York";
const KOLKATA = "Asia/Kolkata";
const at = (date: string, time: string, zone: string) => dateTimeToMs(date, time, zone);

function task(id: string, fields: Partial<Task> = {}): Task {
  return { id, title: id, repeatFrom: "due", sortKey: "", reminders: [], createdAt: 1, updatedAt: 1, source: "local", ...fields };
}

function event(id: string, timing: Timing, fields: Partial<Event> = {}): Event {
  return { id, title: id, timing, status: "confirmed", reminders: [], createdAt: 1, updatedAt: 1, source: "local", ...fields };
}

function timed(date: string, time: string, minutes: number, zone: string): Timing {
  const start = at(date, time, zone);
  return { kind: "timed", start, end: start + minutes * 60_000, timeZone: zone };
}

describe("day bounds", () => {
  test.each([
    { zone: BERLIN, date: "2025-03-30", hours: 23 },
    { zone: BERLIN, date: "2025-10-26", hours: 25 },
    { zone: NEW_YORK, date: "2025-03-09", hours: 23 },
    { zone: KOLKATA, date: "2025-03-30", hours: 24 },
  ])("$date in $zone lasts $hours hours, from its own midnight", ({ zone, date, hours }) => {
    const bounds = dayBounds(date, zone);
    expect(bounds.start).toBe(at(date, "00:00", zone));
    expect(bounds.end - bounds.start).toBe(hours * 3_600_000);
    expect(dateRangeBounds(date, "2025-12-31", zone).start).toBe(bounds.start);
  });

  test.each([
    { name: "ends exactly at 00:00", timing: timed("2025-03-09", "23:00", 60, BERLIN), date: "2025-03-10", overlaps: false },
    { name: "starts at 00:00 of the next day", timing: timed("2025-03-11", "00:00", 30, BERLIN), date: "2025-03-10", overlaps: false },
    { name: "starts at 23:59", timing: timed("2025-03-10", "23:59", 1, BERLIN), date: "2025-03-10", overlaps: true },
    { name: "runs from yesterday into today", timing: timed("2025-03-09", "22:00", 180, BERLIN), date: "2025-03-10", overlaps: true },
    { name: "all-day, the day itself", timing: { kind: "allDay", startDate: "2025-03-10", endDate: "2025-03-11" } as Timing, date: "2025-03-10", overlaps: true },
    { name: "all-day, ending on the day (exclusive)", timing: { kind: "allDay", startDate: "2025-03-09", endDate: "2025-03-10" } as Timing, date: "2025-03-10", overlaps: false },
    { name: "a malformed all-day date", timing: { kind: "allDay", startDate: "2025-02-30", endDate: "2025-03-01" } as Timing, date: "2025-03-01", overlaps: false },
    { name: "an unknown zone's timed event", timing: timed("2025-03-10", "09:00", 60, BERLIN), date: "2025-03-10", overlaps: false, zone: "Mars/Olympus" },
  ])("a timing that $name: overlaps $overlaps", ({ timing, date, overlaps, zone }) => {
    expect(timingOverlapsDay(timing, date, zone ?? BERLIN)).toBe(overlaps);
  });
});

describe("the day of a task", () => {
  // 23:30 on 9 March in New York is 04:30 on 10 March in Berlin and 10:00 in Kolkata.
  const lateDue = { kind: "time" as const, at: at("2025-03-09", "23:30", NEW_YORK), timeZone: NEW_YORK };
  test.each([
    { name: "schedule first, over the due", task: task("t", { due: { kind: "date", date: "2025-03-01" }, schedule: { ...timed("2025-03-12", "10:00", 60, BERLIN), timeZone: BERLIN } as never }), zone: BERLIN, date: "2025-03-12" },
    { name: "a date due as it is", task: task("t", { due: { kind: "date", date: "2025-03-10" } }), zone: KOLKATA, date: "2025-03-10" },
    { name: "a time due in the page zone, Berlin", task: task("t", { due: lateDue }), zone: BERLIN, date: "2025-03-10" },
    { name: "a time due in the page zone, New York", task: task("t", { due: lateDue }), zone: NEW_YORK, date: "2025-03-09" },
    { name: "no dates", task: task("t"), zone: BERLIN, date: undefined },
    { name: "a time due in an unknown page zone", task: task("t", { due: lateDue }), zone: "Nowhere/Land", date: undefined },
  ])("$name", ({ task: subject, zone, date }) => {
    expect(taskDate(subject, zone)).toBe(date);
  });

  test("a time due near midnight falls on its own zone's day in timeline items, and on the page zone's day in taskDate", () => {
    const subject = task("late", { due: lateDue });
    const [item] = toTimelineItems({ occurrences: [], tasks: [subject], areas: [], timeZone: BERLIN, includeDueTasks: true });
    expect(item).toMatchObject({ start: at("2025-03-09", "00:00", BERLIN), end: at("2025-03-10", "00:00", BERLIN), isAllDay: true });
    expect(taskDate(subject, BERLIN)).toBe("2025-03-10");
  });
});

describe("Today buckets", () => {
  const today = "2025-03-30"; // the day Berlin moves to summer time
  const schedule = (date: string, time: string) => ({ start: at(date, time, BERLIN), end: at(date, time, BERLIN) + 3_600_000, timeZone: BERLIN });
  const tasks = [
    task("overdue-date", { due: { kind: "date", date: "2025-03-29" } }),
    task("due-today", { due: { kind: "date", date: today } }),
    task("due-tomorrow", { due: { kind: "date", date: "2025-03-31" } }),
    task("due-today-scheduled-today", { due: { kind: "date", date: today }, schedule: schedule(today, "03:30") }),
    task("due-today-scheduled-tomorrow", { due: { kind: "date", date: today }, schedule: schedule("2025-03-31", "09:00") }),
    task("scheduled-earlier", { due: { kind: "date", date: "2025-04-05" }, schedule: schedule("2025-03-28", "09:00") }),
    task("done-today-scheduled-today", { completedAt: at(today, "10:00", BERLIN), schedule: schedule(today, "09:00") }),
    task("done-today-due-long-ago", { completedAt: at(today, "00:10", BERLIN), due: { kind: "date", date: "2024-01-01" } }),
    task("done-yesterday-overdue", { completedAt: at("2025-03-29", "23:59", BERLIN), due: { kind: "date", date: "2025-03-20" } }),
    task("deleted-overdue", { deletedAt: 5, due: { kind: "date", date: "2025-03-01" } }),
    task("undated"),
    task("malformed-due", { due: { kind: "date", date: "2025-02-30" } }),
  ];

  test("group open and completed tasks by the page's day, in list order", () => {
    const ids = (list: Task[]) => list.map((entry) => entry.id);
    const buckets = todayBuckets({ tasks, today, timeZone: BERLIN });
    expect({ overdue: ids(buckets.overdue), dueToday: ids(buckets.dueToday), doneToday: ids(buckets.doneToday) }).toEqual({
      overdue: ["overdue-date", "scheduled-earlier", "malformed-due"],
      dueToday: ["due-today"],
      doneToday: ["done-today-due-long-ago"],
    });
  });

  test("follow the zone: a task completed at 00:10 Berlin time was completed yesterday in New York", () => {
    const buckets = todayBuckets({ tasks: [tasks[7]!], today, timeZone: NEW_YORK });
    expect(buckets.doneToday).toEqual([]);
  });
});

describe("occurrences", () => {
  const daily = event("daily", timed("2025-03-01", "09:00", 60, BERLIN), { recurrence: "FREQ=DAILY" });
  const single = event("single", timed("2025-03-10", "07:00", 30, BERLIN));
  const movedId = exceptionId("daily", "2025-03-10T08:00:00Z");
  const moved = event(movedId, timed("2025-03-10", "06:00", 60, BERLIN), {
    seriesId: "daily",
    recurrenceId: "2025-03-10T08:00:00Z",
    title: "moved",
  });
  const orphan = event("orphan", timed("2025-03-10", "12:00", 60, BERLIN), { seriesId: "gone", recurrenceId: "2025-03-10T11:00:00Z" });
  const range = dayBounds("2025-03-10", BERLIN);

  test("come series by series in list order, with exceptions applied and orphans left out", () => {
    const listed = listOccurrences({ events: [orphan, daily, moved, single], range, timeZone: BERLIN });
    expect(listed.map((o) => [o.seriesId, o.event.title])).toEqual([
      ["daily", "moved"],
      ["single", "single"],
    ]);
  });

  test("a series split from another takes the exceptions filed under the one it was split from", () => {
    const earlier = event("earlier", timed("2025-02-01", "09:00", 60, BERLIN), { recurrence: "FREQ=DAILY;UNTIL=20250228T235959Z" });
    const following = event("following", timed("2025-03-01", "09:00", 60, BERLIN), { recurrence: "FREQ=DAILY", splitFromId: "earlier" });
    const filedEarlier = event(exceptionId("earlier", "2025-03-10T08:00:00Z"), timed("2025-03-10", "06:00", 60, BERLIN), {
      seriesId: "earlier",
      recurrenceId: "2025-03-10T08:00:00Z",
      title: "moved after the split",
    });
    const listed = listOccurrences({ events: [filedEarlier, earlier, following, single], range, timeZone: BERLIN });
    expect(listed.map((o) => [o.seriesId, o.event.title])).toEqual([
      ["following", "moved after the split"],
      ["single", "single"],
    ]);
  });

  test("firstPerSeries keeps each series' first occurrence of the list", () => {
    const week = listOccurrences({ events: [daily, single], range: dateRangeBounds("2025-03-10", "2025-03-12", BERLIN), timeZone: BERLIN });
    const sorted = [...week].sort((a, b) => (a.timing as { start: number }).start - (b.timing as { start: number }).start);
    expect(firstPerSeries(sorted).map((o) => `${o.seriesId}|${o.recurrenceId}`)).toEqual([
      "single|2025-03-10T06:00:00Z",
      "daily|2025-03-10T08:00:00Z",
    ]);
  });

  test("a malformed series never stops the others", () => {
    const broken = event("broken", { kind: "allDay", startDate: "2025-02-30", endDate: "2025-03-31" }, { recurrence: "FREQ=DAILY" });
    const badZone = event("bad-zone", { ...timed("2025-03-10", "09:00", 60, BERLIN), timeZone: "Nowhere/Land" } as Timing, { recurrence: "FREQ=DAILY" });
    const listed = listOccurrences({ events: [broken, badZone, single], range, timeZone: BERLIN }).map((o) => o.seriesId);
    expect(listed).not.toContain("broken");
    expect(listed).toContain("single");
  });
});

describe("timeline items", () => {
  const areas: Area[] = [
    { id: "work", name: "Work", color: "green", sortKey: "", createdAt: 1, updatedAt: 1, source: "local" },
    { id: "odd", name: "Odd", color: "red); background: url(https://x)", sortKey: "", createdAt: 1, updatedAt: 1, source: "local" },
  ];
  const occurrence = {
    seriesId: "s",
    recurrenceId: "2025-03-10",
    event: event("s", { kind: "allDay", startDate: "2025-03-10", endDate: "2025-03-11" }, { areaId: "work", recurrence: "FREQ=WEEKLY" }),
    timing: { kind: "allDay", startDate: "2025-03-10", endDate: "2025-03-11" } as Timing,
  };
  const scheduled = task("scheduled", { areaId: "odd", schedule: { start: 1000, end: 2000, timeZone: BERLIN }, completedAt: 1500 });
  const dueOnly = task("due-only", { areaId: "missing", due: { kind: "date", date: "2025-03-10" }, recurrence: "FREQ=DAILY" });

  test.each([{ includeDueTasks: false }, { includeDueTasks: true }])("events first, then tasks; includeDueTasks $includeDueTasks", ({ includeDueTasks }) => {
    const items = toTimelineItems({
      occurrences: [occurrence],
      tasks: [task("deleted", { deletedAt: 1, schedule: { start: 0, end: 1, timeZone: BERLIN } }), scheduled, dueOnly, task("undated")],
      areas,
      timeZone: KOLKATA,
      includeDueTasks,
    });
    const expected = [
      {
        key: "s|2025-03-10", kind: "event", color: "var(--sys-green)", isAllDay: true, isRecurring: true, isDone: false,
        start: at("2025-03-10", "00:00", KOLKATA), end: at("2025-03-11", "00:00", KOLKATA), selection: { kind: "event", occurrence },
      },
      {
        key: "task|scheduled", kind: "task", color: "var(--sys-blue)", isAllDay: false, isRecurring: false, isDone: true,
        start: 1000, end: 2000, task: scheduled, selection: { kind: "task", taskId: "scheduled" },
      },
    ];
    if (includeDueTasks) {
      expected.push({
        key: "task|due-only", kind: "task", color: "var(--sys-blue)", isAllDay: true, isRecurring: true, isDone: false,
        start: at("2025-03-10", "00:00", KOLKATA), end: at("2025-03-11", "00:00", KOLKATA), task: dueOnly,
        selection: { kind: "task", taskId: "due-only" },
      });
    }
    expect(items).toMatchObject(expected);
    expect(items).toHaveLength(expected.length);
  });
});

describe("area colours", () => {
  test.each([
    ["purple", "var(--sys-purple)"],
    ["gray", "var(--sys-gray)"],
    [undefined, "var(--sys-blue)"],
    ["", "var(--sys-blue)"],
    ["Purple", "var(--sys-blue)"],
    ["fuchsia", "var(--sys-blue)"],
    ["red); background-image: url(https://evil.example/x)", "var(--sys-blue)"],
    ["red;}</style><script>alert(1)</script>", "var(--sys-blue)"],
    ["constructor", "var(--sys-blue)"],
  ])("%j draws %s", (name, css) => {
    expect(areaColor(name)).toBe(css);
  });
});

describe("area order", () => {
  const area = (id: string, sortKey: string, deletedAt?: number): Area => ({
    id, name: id, color: "blue", sortKey, createdAt: 1, updatedAt: 1, source: "local", ...(deletedAt === undefined ? {} : { deletedAt }),
  });
  test("by sort key, the empty key first, equal keys in table order, deleted ones left out", () => {
    const rows = [
      area("late", "001700000000002"),
      area("tie-1", "001700000000001"),
      area("gone", "000000000000000", 9),
      area("tie-2", "001700000000001"),
      area("no-key", ""),
      area("tie-3", "001700000000001"),
    ];
    expect(orderAreas(rows).map((entry) => entry.id)).toEqual(["no-key", "tie-1", "tie-2", "tie-3", "late"]);
  });
});
