// The task form's values read from a task, and the task its edits make. What the form cannot show
// (a deleted area, a custom rule, a schedule crossing midnight) is written back as stored unless the
// user edits that field, and a save writes only the fields that differ from the stored task.
import type { Due, Schedule, Task } from "../database/entities";
import { dateTimeToMs, msToDate, msToTime } from "../recurrence/dates";
import type { EditableField } from "../sync/save";
import { presetOf, presetRule, type RepeatPreset } from "./repeatPresets";

export interface TaskFormValues {
  title: string;
  areaId: string | undefined;
  dueDate: string;
  dueTime: string;
  scheduleDate: string;
  scheduleStart: string;
  scheduleEnd: string;
  preset: RepeatPreset;
}

type ScheduleFields = Pick<TaskFormValues, "scheduleDate" | "scheduleStart" | "scheduleEnd">;

function scheduleFields(schedule: Schedule | undefined, zone: string): ScheduleFields {
  if (schedule === undefined) return { scheduleDate: "", scheduleStart: "", scheduleEnd: "" };
  return {
    scheduleDate: msToDate(schedule.start, zone),
    scheduleStart: msToTime(schedule.start, zone),
    scheduleEnd: msToTime(schedule.end, zone),
  };
}

function dueFields(due: Due | undefined, zone: string): Pick<TaskFormValues, "dueDate" | "dueTime"> {
  if (due === undefined) return { dueDate: "", dueTime: "" };
  if (due.kind === "date") return { dueDate: due.date, dueTime: "" };
  return { dueDate: msToDate(due.at, zone), dueTime: msToTime(due.at, zone) };
}

/** The date a preset's rule is made for: the schedule's, else the due's, else today. */
function referenceDate(values: Pick<TaskFormValues, "scheduleDate" | "dueDate">, zone: string, now: number): string {
  if (values.scheduleDate !== "") return values.scheduleDate;
  if (values.dueDate !== "") return values.dueDate;
  return msToDate(now, zone);
}

export function taskFormValues(task: Task, zone: string, now: number = Date.now()): TaskFormValues {
  const dates = { ...dueFields(task.due, zone), ...scheduleFields(task.schedule, zone) };
  return {
    title: task.title,
    areaId: task.areaId,
    ...dates,
    preset: presetOf(task.recurrence, referenceDate(dates, zone, now)),
  };
}

/** A time without a date is dropped. */
export function taskFormDue(values: TaskFormValues, zone: string): Due | undefined {
  if (values.dueDate === "") return undefined;
  if (values.dueTime === "") return { kind: "date", date: values.dueDate };
  return { kind: "time", at: dateTimeToMs(values.dueDate, values.dueTime, zone), timeZone: zone };
}

/** A schedule missing a field, or not ending after it starts, is none. */
export function taskFormSchedule(values: TaskFormValues, zone: string): Schedule | undefined {
  const { scheduleDate, scheduleStart, scheduleEnd } = values;
  if (scheduleDate === "" || scheduleStart === "" || scheduleEnd === "") return undefined;
  const start = dateTimeToMs(scheduleDate, scheduleStart, zone);
  const end = dateTimeToMs(scheduleDate, scheduleEnd, zone);
  return end > start ? { start, end, timeZone: zone } : undefined;
}

function isScheduleUntouched(task: Task, values: TaskFormValues, zone: string): boolean {
  const stored = scheduleFields(task.schedule, zone);
  return (
    stored.scheduleDate === values.scheduleDate &&
    stored.scheduleStart === values.scheduleStart &&
    stored.scheduleEnd === values.scheduleEnd
  );
}

export function taskFromForm(task: Task, values: TaskFormValues, zone: string, now: number): Task {
  // A schedule the one-date fields cannot show (one crossing midnight) stays as stored until edited.
  const schedule = isScheduleUntouched(task, values, zone) ? task.schedule : taskFormSchedule(values, zone);
  // Derived again on every save, so a weekly rule follows a moved date; an undated task repeats from today.
  const recurrence = values.preset === "custom" ? task.recurrence : presetRule(values.preset, referenceDate(values, zone, now));
  return {
    ...task,
    title: values.title.trim(),
    areaId: values.areaId,
    due: taskFormDue(values, zone),
    schedule,
    recurrence,
    updatedAt: now,
  };
}

/** Key order does not matter; an absent field equals undefined. */
function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const record = (value: object) => value as Record<string, unknown>;
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
  return [...keys].every((key) => sameValue(record(a)[key], record(b)[key]));
}

/** The fields of `after` that differ from `before`, with updatedAt when there is any. */
export function changedTaskFields(before: Task, after: Task): EditableField<Task>[] {
  const keys = new Set([...Object.keys(before), ...Object.keys(after)] as (keyof Task)[]);
  const changed = [...keys].filter(
    (key): key is EditableField<Task> => key !== "id" && key !== "updatedAt" && !sameValue(before[key], after[key]),
  );
  return changed.length === 0 ? [] : [...changed, "updatedAt"];
}
