import { describe, expect, test } from "vitest";
import type { Due, Task } from "../database/entities";
import { dateTimeToMs, msToDate, msToTime } from "./dates";
import { nextTaskId } from "./ids";
import { completeTask, nextRepeatTask, reopenTask, taskAnchorDate, validateTask } from "./taskRepeat";

const BERLIN = "Europe/Berlin";
const NEW_YORK = "America/New_York";
const TOKYO = "Asia/Tokyo";

function task(fields: Partial<Task> = {}): Task {
  return {
    id: "first-task",
    createdAt: 1,
    updatedAt: 1,
    source: "import",
    externalId: "ext-1",
    title: "Water plants",
    areaId: "area-1",
    repeatFrom: "due",
    sortKey: "a0",
    reminders: [{ kind: "beforeStart", minutes: 10 }],
    recurrence: "FREQ=DAILY",
    ...fields,
  };
}

/** Noon of a date in New York: the viewer's zone, unlike the process zone of the date runs. */
const noonOn = (date: string) => dateTimeToMs(date, "12:00", NEW_YORK);
const onDate = (date: string): Due => ({ kind: "date", date });

describe("the next task of a repetition", () => {
  test.each<[string, Partial<Task>, string, { due?: Due | string; recurrence?: string } | undefined]>([
    ["daily from due, completed late", { due: onDate("2025-03-10") }, "2025-03-12", { due: "2025-03-13", recurrence: "FREQ=DAILY" }],
    ["COUNT counts the skipped dates", { due: onDate("2025-03-10"), recurrence: "FREQ=DAILY;COUNT=5" }, "2025-03-12", { due: "2025-03-13", recurrence: "FREQ=DAILY;COUNT=2" }],
    ["completed early", { due: onDate("2025-03-20") }, "2025-03-12", { due: "2025-03-21" }],
    ["weekly overdue by months skips the missed weeks", { due: onDate("2025-01-06"), recurrence: "FREQ=WEEKLY" }, "2025-03-12", { due: "2025-03-17" }],
    ["every 2 weeks from completion", { due: onDate("2025-01-01"), recurrence: "FREQ=WEEKLY;INTERVAL=2", repeatFrom: "completion" }, "2025-03-12", { due: "2025-03-26" }],
    ["monthly from completion clamps the day", { recurrence: "FREQ=MONTHLY;BYMONTHDAY=5", repeatFrom: "completion" }, "2025-01-31", { due: "2025-02-28", recurrence: "FREQ=MONTHLY;BYMONTHDAY=5" }],
    ["yearly from completion on 29 February", { recurrence: "FREQ=YEARLY", repeatFrom: "completion" }, "2024-02-29", { due: "2025-02-28" }],
    ["from completion with COUNT", { recurrence: "FREQ=DAILY;COUNT=3", repeatFrom: "completion" }, "2025-03-12", { due: "2025-03-13", recurrence: "FREQ=DAILY;COUNT=2" }],
    ["COUNT=1 ends the repetition", { due: onDate("2025-03-10"), recurrence: "FREQ=DAILY;COUNT=1" }, "2025-03-10", undefined],
    ["COUNT used up while overdue", { due: onDate("2025-03-10"), recurrence: "FREQ=DAILY;COUNT=3" }, "2025-03-12", undefined],
    ["UNTIL kept while it allows the next date", { due: onDate("2025-03-14"), recurrence: "RRULE:FREQ=DAILY;UNTIL=20250315" }, "2025-03-14", { due: "2025-03-15", recurrence: "FREQ=DAILY;UNTIL=20250315" }],
    ["UNTIL passed", { due: onDate("2025-03-15"), recurrence: "FREQ=DAILY;UNTIL=20250315" }, "2025-03-15", undefined],
    ["UNTIL passed, from completion", { recurrence: "FREQ=DAILY;UNTIL=20250312", repeatFrom: "completion" }, "2025-03-12", undefined],
    ["no dates: due tomorrow", {}, "2025-03-12", { due: "2025-03-13" }],
    ["unsupported rule", { due: onDate("2025-03-10"), recurrence: "FREQ=HOURLY" }, "2025-03-12", undefined],
    ["no rule", { due: onDate("2025-03-10"), recurrence: undefined }, "2025-03-12", undefined],
    ["a due date that does not exist", { due: onDate("2025-02-30") }, "2025-03-12", undefined],
    ["a due time in an unknown zone", { due: { kind: "time", at: 0, timeZone: "Mars/Base" } }, "2025-03-12", undefined],
  ])("%s", (_name, fields, today, expected) => {
    const next = nextRepeatTask({ task: task(fields), now: noonOn(today), timeZone: NEW_YORK });
    if (expected === undefined) {
      expect(next).toBeUndefined();
      return;
    }
    expect(next).toBeDefined();
    const due = typeof expected.due === "string" ? onDate(expected.due) : expected.due;
    if (due !== undefined) expect(next!.due).toEqual(due);
    if (expected.recurrence !== undefined) expect(next!.recurrence).toBe(expected.recurrence);
  });

  test("carries the task over as a new local row under the derived id", () => {
    const now = noonOn("2025-03-12");
    const first = task({ due: onDate("2025-03-10"), completedAt: 5, deletedAt: 6 });
    expect(nextRepeatTask({ task: first, now, timeZone: NEW_YORK })).toEqual({
      id: nextTaskId("first-task", "2025-03-13"),
      createdAt: now,
      updatedAt: now,
      source: "local",
      title: "Water plants",
      areaId: "area-1",
      repeatFrom: "due",
      sortKey: "a0",
      reminders: [{ kind: "beforeStart", minutes: 10 }],
      recurrence: "FREQ=DAILY",
      seriesId: "first-task",
      due: onDate("2025-03-13"),
    });
  });

  test("the chain: every later task names the first as its series", () => {
    const first = task({ due: onDate("2025-03-10") });
    const second = nextRepeatTask({ task: first, now: noonOn("2025-03-10"), timeZone: NEW_YORK })!;
    const third = nextRepeatTask({ task: second, now: noonOn("2025-03-11"), timeZone: NEW_YORK })!;
    expect([second.seriesId, third.seriesId]).toEqual(["first-task", "first-task"]);
    expect([second.id, third.id]).toEqual([nextTaskId("first-task", "2025-03-11"), nextTaskId("first-task", "2025-03-12")]);
  });

  test("a time due keeps its wall time and zone across a daylight-saving change", () => {
    const at = dateTimeToMs("2025-03-29", "09:00", BERLIN);
    const next = nextRepeatTask({
      task: task({ due: { kind: "time", at, timeZone: BERLIN } }),
      now: dateTimeToMs("2025-03-29", "10:00", BERLIN),
      timeZone: BERLIN,
    })!;
    expect(next.due).toEqual({ kind: "time", at: dateTimeToMs("2025-03-30", "09:00", BERLIN), timeZone: BERLIN });
    const due = next.due;
    expect(due?.kind === "time" && due.at - at).toBe(23 * 3_600_000);
  });

  test("a schedule alone moves by days, keeps its wall times and length, and gives no due", () => {
    const start = dateTimeToMs("2025-03-29", "14:00", BERLIN);
    const next = nextRepeatTask({
      task: task({ schedule: { start, end: start + 3_600_000, timeZone: BERLIN } }),
      now: dateTimeToMs("2025-03-29", "15:00", BERLIN),
      timeZone: BERLIN,
    })!;
    expect(next.due).toBeUndefined();
    expect(msToDate(next.schedule!.start, BERLIN)).toBe("2025-03-30");
    expect(msToTime(next.schedule!.start, BERLIN)).toBe("14:00");
    expect(next.schedule!.end - next.schedule!.start).toBe(3_600_000);
    expect(next.schedule!.timeZone).toBe(BERLIN);
  });

  test("the viewer's zone decides which date is today", () => {
    const now = Date.parse("2025-03-12T23:30:00Z");
    const undated = task();
    expect(nextRepeatTask({ task: undated, now, timeZone: NEW_YORK })!.due).toEqual(onDate("2025-03-13"));
    expect(nextRepeatTask({ task: undated, now, timeZone: TOKYO })!.due).toEqual(onDate("2025-03-14"));
  });

  test.each<[string, Partial<Task>, string | undefined]>([
    ["a date due", { due: onDate("2025-03-10") }, "2025-03-10"],
    ["a due instant, in its own zone", { due: { kind: "time", at: Date.parse("2025-03-10T23:30:00Z"), timeZone: TOKYO } }, "2025-03-11"],
    ["a schedule, in its own zone", { schedule: { start: Date.parse("2025-03-10T23:30:00Z"), end: Date.parse("2025-03-11T00:30:00Z"), timeZone: TOKYO } }, "2025-03-11"],
    ["nothing", {}, undefined],
  ])("anchor date of %s", (_name, fields, expected) => {
    expect(taskAnchorDate(task(fields))).toBe(expected);
  });
});

describe("completing and reopening", () => {
  const now = noonOn("2025-03-12");

  test("completion saves the task done, then its next task; a done task saves nothing", () => {
    const open = task({ due: onDate("2025-03-12") });
    const rows = completeTask({ task: open, now, timeZone: NEW_YORK });
    expect(rows.map((row) => [row.id, row.completedAt, row.updatedAt])).toEqual([
      ["first-task", now, now],
      [nextTaskId("first-task", "2025-03-13"), undefined, now],
    ]);
    expect(completeTask({ task: rows[0]!, now, timeZone: NEW_YORK })).toEqual([]);
  });

  test("a task whose dates cannot be computed still completes, alone", () => {
    const broken = task({ due: { kind: "time", at: now, timeZone: "Not/AZone" } });
    expect(completeTask({ task: broken, now, timeZone: NEW_YORK })).toEqual([{ ...broken, completedAt: now, updatedAt: now }]);
  });

  test("reopening clears the completion; an open task saves nothing", () => {
    const done = task({ completedAt: 5 });
    const [reopened] = reopenTask({ task: done, now });
    expect(reopened).toEqual({ ...task(), updatedAt: now });
    expect("completedAt" in reopened!).toBe(false);
    expect(reopenTask({ task: task(), now })).toEqual([]);
  });
});

describe("validateTask", () => {
  test.each<[string, Partial<Task>, string[] | undefined]>([
    ["a sound task", { due: onDate("2025-03-10"), reminders: [{ kind: "atTime", daysBefore: 1, time: "18:00" }] }, undefined],
    [
      "the Part's example: a bad date, an opaque entry counted, a negative minute count",
      { due: onDate("2025-02-30"), reminders: [{ kind: "opaque", json: "{\"kind\":\"x\"}" }, { kind: "beforeStart", minutes: -5 }] },
      ["due date must be YYYY-MM-DD", "reminder 1 minutes must be a non-negative integer"],
    ],
    [
      "every kind of error, in order",
      {
        due: { kind: "time", at: 0, timeZone: "Nowhere/Zone" },
        schedule: { start: 10, end: 10, timeZone: "bad zone" },
        reminders: [
          { kind: "beforeStart", minutes: 1.5 },
          { kind: "atTime", daysBefore: -1, time: "25:00" },
        ],
      },
      [
        "due timeZone must be an IANA time zone",
        "schedule end must be after start",
        "schedule timeZone must be an IANA time zone",
        "reminder 0 minutes must be a non-negative integer",
        "reminder 1 time must be HH:mm",
        "reminder 1 daysBefore must be a non-negative integer",
      ],
    ],
  ])("%s", (_name, fields, errors) => {
    expect(validateTask(task(fields))).toEqual(errors === undefined ? { ok: true } : { ok: false, errors });
  });
});
