import { describe, expect, it } from "vitest";
import type { Task } from "../database/entities";
import { dateTimeToMs } from "../recurrence/dates";
import { changedTaskFields, taskFormValues, taskFromForm, type TaskFormValues } from "./taskFormValues";

const BERLIN = "Europe/Berlin";
const NEW_YORK = "America/New_York";
// A Wednesday, noon in both zones.
const NOW = Date.UTC(2025, 0, 8, 12);

function task(fields: Partial<Task> = {}): Task {
  return { id: "t1", title: "Water plants", repeatFrom: "due", sortKey: "1", reminders: [], createdAt: 1, updatedAt: 1, source: "local", ...fields };
}

const eveningSchedule = {
  start: dateTimeToMs("2025-03-30", "18:00", BERLIN),
  end: dateTimeToMs("2025-03-30", "19:00", BERLIN),
  timeZone: BERLIN,
};
const crossingMidnight = {
  start: dateTimeToMs("2025-01-07", "23:30", BERLIN),
  end: dateTimeToMs("2025-01-08", "00:30", BERLIN),
  timeZone: BERLIN,
};

describe("taskFormValues", () => {
  it.each([
    { name: "nothing", fields: {}, expected: { dueDate: "", dueTime: "", scheduleDate: "", scheduleStart: "", scheduleEnd: "" } },
    { name: "a date due", fields: { due: { kind: "date", date: "2025-01-07" } }, expected: { dueDate: "2025-01-07", dueTime: "" } },
    {
      name: "a time due in another zone, read in the page zone",
      fields: { due: { kind: "time", at: dateTimeToMs("2025-01-07", "01:00", BERLIN), timeZone: BERLIN } },
      expected: { dueDate: "2025-01-06", dueTime: "19:00" },
    },
    {
      name: "a schedule on the day clocks go forward",
      fields: { schedule: eveningSchedule },
      expected: { scheduleDate: "2025-03-30", scheduleStart: "12:00", scheduleEnd: "13:00" },
    },
  ] as { name: string; fields: Partial<Task>; expected: Partial<TaskFormValues> }[])("$name", ({ fields, expected }) => {
    expect(taskFormValues(task(fields), NEW_YORK, NOW)).toMatchObject(expected);
  });

  it.each([
    { name: "the schedule's date", fields: { schedule: eveningSchedule, due: { kind: "date", date: "2025-01-07" } }, rule: "FREQ=WEEKLY;BYDAY=SU" },
    { name: "the due date", fields: { due: { kind: "date", date: "2025-01-07" } }, rule: "FREQ=WEEKLY;BYDAY=TU" },
    { name: "today", fields: {}, rule: "FREQ=WEEKLY;BYDAY=WE" },
  ] as { name: string; fields: Partial<Task>; rule: string }[])("reads a weekly rule against $name", ({ fields, rule }) => {
    expect(taskFormValues(task({ ...fields, recurrence: rule }), BERLIN, NOW).preset).toBe("weekly");
  });
});

describe("taskFromForm", () => {
  const fromForm = (stored: Task, change: Partial<TaskFormValues>, zone = BERLIN) =>
    taskFromForm(stored, { ...taskFormValues(stored, zone, NOW), ...change }, zone, NOW);

  it.each([
    { name: "a time alone is dropped", change: { dueTime: "10:00" }, due: undefined },
    { name: "a date alone", change: { dueDate: "2025-01-09" }, due: { kind: "date", date: "2025-01-09" } },
    {
      name: "a date and time in the page zone",
      change: { dueDate: "2025-03-30", dueTime: "02:30" },
      // Skipped by the clock change, so it moves on by the gap.
      due: { kind: "time", at: dateTimeToMs("2025-03-30", "03:30", BERLIN), timeZone: BERLIN },
    },
  ] as { name: string; change: Partial<TaskFormValues>; due: unknown }[])("due: $name", ({ change, due }) => {
    expect(fromForm(task(), change).due).toEqual(due);
  });

  it.each([
    { name: "a missing end", change: { scheduleDate: "2025-01-09", scheduleStart: "10:00" }, schedule: undefined },
    { name: "an end before the start", change: { scheduleDate: "2025-01-09", scheduleStart: "10:00", scheduleEnd: "09:00" }, schedule: undefined },
    { name: "an end at the start", change: { scheduleDate: "2025-01-09", scheduleStart: "10:00", scheduleEnd: "10:00" }, schedule: undefined },
    {
      name: "a valid range",
      change: { scheduleDate: "2025-01-09", scheduleStart: "10:00", scheduleEnd: "10:45" },
      schedule: { start: dateTimeToMs("2025-01-09", "10:00", BERLIN), end: dateTimeToMs("2025-01-09", "10:45", BERLIN), timeZone: BERLIN },
    },
  ] as { name: string; change: Partial<TaskFormValues>; schedule: unknown }[])("schedule: $name", ({ change, schedule }) => {
    expect(fromForm(task(), change).schedule).toEqual(schedule);
  });

  it("keeps what the form cannot show until that field is edited", () => {
    const stored = task({ areaId: "deleted-area", recurrence: "RRULE:FREQ=DAILY;INTERVAL=2", schedule: crossingMidnight });
    const renamed = fromForm(stored, { title: "  Water ferns " });
    expect(renamed).toEqual({ ...stored, title: "Water ferns", updatedAt: NOW });
    expect(changedTaskFields(stored, renamed)).toEqual(["title", "updatedAt"]);
    // Editing the schedule takes the fields as they read, which end before they start.
    expect(fromForm(stored, { scheduleStart: "23:00" }).schedule).toBeUndefined();
  });

  it("keeps the rule of an undated repeating task, and derives a chosen one from today", () => {
    const stored = task({ recurrence: "FREQ=WEEKLY;BYDAY=WE" });
    expect(fromForm(stored, { title: "Renamed" }).recurrence).toBe("FREQ=WEEKLY;BYDAY=WE");
    expect(fromForm(stored, { preset: "monthly" }).recurrence).toBe("FREQ=MONTHLY;BYMONTHDAY=8");
    expect(fromForm(stored, { preset: "none" }).recurrence).toBeUndefined();
  });

  it("moves a weekly rule with a moved date", () => {
    const stored = task({ due: { kind: "date", date: "2025-01-07" }, recurrence: "FREQ=WEEKLY;BYDAY=TU" });
    const moved = fromForm(stored, { dueDate: "2025-01-10" });
    expect(moved.recurrence).toBe("FREQ=WEEKLY;BYDAY=FR");
    expect(changedTaskFields(stored, moved)).toEqual(["due", "recurrence", "updatedAt"]);
  });

  it("re-zones a due from another zone in the page zone, keeping its minute", () => {
    const at = dateTimeToMs("2025-01-07", "18:00", NEW_YORK);
    const stored = task({ due: { kind: "time", at, timeZone: NEW_YORK } });
    expect(fromForm(stored, {}).due).toEqual({ kind: "time", at, timeZone: BERLIN });
  });

  it("leaves completion, repeat-from, series, sort key and reminders as stored", () => {
    const stored = task({ completedAt: 5, repeatFrom: "completion", seriesId: "s", sortKey: "k", reminders: [{ kind: "beforeStart", minutes: 5 }] });
    expect(changedTaskFields(stored, fromForm(stored, { areaId: "a2" }))).toEqual(["areaId", "updatedAt"]);
  });
});

describe("changedTaskFields", () => {
  it("names nothing for equal tasks, whatever their key order", () => {
    const stored = task({ due: { kind: "time", at: 5, timeZone: BERLIN } });
    const same = { ...stored, due: { timeZone: BERLIN, at: 5, kind: "time" as const }, updatedAt: 9 };
    expect(changedTaskFields(stored, same)).toEqual([]);
    expect(changedTaskFields(stored, { ...stored, due: undefined })).toEqual(["due", "updatedAt"]);
  });
});
