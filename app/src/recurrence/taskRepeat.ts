// Completing, reopening and repeating tasks. A repetition is a chain of task rows joined by
// `seriesId`; the next task's id is derived from the series and its date, so every device that
// completes the same task makes the same row.
import type { Due, Schedule, Task } from "../database/entities";
import { isKnownReminder } from "../database/rowMapping";
import { MS_PER_DAY, civilOf, daysInMonth, dateTextOf, dayNumberOf, dayNumberOfDateText } from "./civil";
import { addDays, dateTimeToMs, dayOf, daysBetween, isDateText, isTimeText, isValidTimeZone, msToDate, msToTime } from "./dates";
import { expandFloating } from "./expander";
import { nextTaskId } from "./ids";
import { formatRrule, parseRrule, ruleWithEnd, withinUntil, type SupportedRule } from "./rrule";

const LOOK_AHEAD_YEARS = 10;

/** The date a task's repetition counts from: its due date, else its schedule's start date, else none. */
export function taskAnchorDate(task: Task): string | undefined {
  if (task.due?.kind === "date") return task.due.date;
  if (task.due?.kind === "time") return msToDate(task.due.at, task.due.timeZone);
  if (task.schedule !== undefined) return msToDate(task.schedule.start, task.schedule.timeZone);
  return undefined;
}

/** Calendar months added to a date; a day the month lacks becomes its last day (31 January → 28 February). */
function addMonths(date: string, months: number): string {
  const dayNumber = dayNumberOfDateText(date);
  if (dayNumber === undefined) throw new RangeError(`Invalid date ${JSON.stringify(date)}`);
  const { year, month, day } = civilOf(dayNumber);
  const monthIndex = year * 12 + (month - 1) + months;
  const nextYear = Math.floor(monthIndex / 12);
  const nextMonth = monthIndex - nextYear * 12 + 1;
  return dateTextOf(dayNumberOf(nextYear, nextMonth, Math.min(day, daysInMonth(nextYear, nextMonth))));
}

/** A date plus one interval of the rule; the rule's BY parts play no part. */
export function repeatIntervalOf(rule: SupportedRule, date: string): string {
  switch (rule.frequency) {
    case "DAILY":
      return addDays(date, rule.interval);
    case "WEEKLY":
      return addDays(date, rule.interval * 7);
    case "MONTHLY":
      return addMonths(date, rule.interval);
    case "YEARLY":
      return addMonths(date, rule.interval * 12);
  }
}

/** The last date a rule's UNTIL allows, as a day number (an instant counts by its UTC date). */
function lastAllowedDay(rule: SupportedRule): number {
  if (rule.until === undefined) return Infinity;
  if (rule.until.kind === "instant") return Math.floor(rule.until.at / MS_PER_DAY);
  return dayNumberOfDateText(rule.until.date) ?? -Infinity;
}

function checkedDay(date: string): number {
  const day = dayNumberOfDateText(date);
  if (day === undefined) throw new RangeError(`Invalid date ${JSON.stringify(date)}`);
  return day;
}

/**
 * The first date of the rule (started on base) after limit, within UNTIL and the look-ahead, and its
 * position among the rule's dates from base, counted from 1. Dates missed while overdue are skipped;
 * they still count toward COUNT.
 */
function firstDateAfter(rule: SupportedRule, base: string, limit: string): { next: string; index: number } | undefined {
  const startMs = checkedDay(base) * MS_PER_DAY;
  const limitDay = checkedDay(limit);
  const endDay = Math.min(checkedDay(addMonths(limit, LOOK_AHEAD_YEARS * 12)), lastAllowedDay(rule));
  if (rule.count !== undefined) {
    // COUNT is counted from the start, so the rule is walked from there (never past COUNT dates).
    const days = expandFloating(rule, startMs, startMs, endDay * MS_PER_DAY).map((ms) => Math.floor(ms / MS_PER_DAY));
    const position = days.findIndex((day) => day > limitDay);
    return position < 0 ? undefined : { next: dateTextOf(days[position]!), index: position + 1 };
  }
  // Without COUNT the position plays no part: look ahead in growing windows for the first date.
  for (let from = limitDay + 1, span = 31; from <= endDay; from += span + 1, span *= 8) {
    const [first] = expandFloating(rule, startMs, from * MS_PER_DAY, Math.min(endDay, from + span) * MS_PER_DAY);
    if (first !== undefined) return { next: dateTextOf(Math.floor(first / MS_PER_DAY)), index: 0 };
  }
  return undefined;
}

/** The next date of the repetition and its position among the rule's dates, counted from 1. */
function nextDate(task: Task, rule: SupportedRule, today: string, anchor: string | undefined) {
  if (task.repeatFrom === "completion") {
    const next = repeatIntervalOf(rule, today);
    return withinUntil(rule.until, next) ? { next, index: 2 } : undefined;
  }
  const base = anchor ?? today;
  return firstDateAfter(rule, base, base > today ? base : today);
}

function movedSchedule(schedule: Schedule, shift: number): Schedule {
  const { start, end, timeZone } = schedule;
  const movedStart = dateTimeToMs(addDays(msToDate(start, timeZone), shift), msToTime(start, timeZone), timeZone);
  return { start: movedStart, end: movedStart + (end - start), timeZone };
}

function computeNextTask(task: Task, now: number, timeZone: string): Task | undefined {
  if (typeof task.recurrence !== "string") return undefined;
  const rule = parseRrule(task.recurrence);
  if (rule.kind !== "supported") return undefined;
  const today = dayOf(now, timeZone);
  const anchor = taskAnchorDate(task);
  const found = nextDate(task, rule, today, anchor);
  if (found === undefined) return undefined;
  const { next, index } = found;

  let recurrence = formatRrule(rule);
  if (rule.count !== undefined) {
    const remaining = rule.count - index + 1;
    if (remaining < 1) return undefined;
    recurrence = formatRrule(ruleWithEnd(rule, { count: remaining }));
  }

  const shift = daysBetween(anchor ?? next, next);
  let due: Due | undefined;
  if (task.due?.kind === "time") {
    const { at, timeZone: dueZone } = task.due;
    due = { kind: "time", at: dateTimeToMs(next, msToTime(at, dueZone), dueZone), timeZone: dueZone };
  } else if (task.due?.kind === "date" || task.schedule === undefined) {
    due = { kind: "date", date: next };
  }
  const schedule = task.schedule === undefined ? undefined : movedSchedule(task.schedule, shift);
  const seriesId = task.seriesId ?? task.id;

  const { externalId: _externalId, completedAt: _completedAt, deletedAt: _deletedAt, due: _due, schedule: _schedule, ...kept } = task;
  const nextTask: Task = {
    ...kept,
    id: nextTaskId(seriesId, next),
    source: "local",
    recurrence,
    seriesId,
    createdAt: now,
    updatedAt: now,
  };
  if (due !== undefined) nextTask.due = due;
  if (schedule !== undefined) nextTask.schedule = schedule;
  return nextTask;
}

/**
 * The task that follows this one when it is completed now, or none. A task whose dates cannot be
 * computed (a malformed date, time or zone synced from elsewhere) has none rather than failing.
 */
export function nextRepeatTask({ task, now, timeZone }: { task: Task; now: number; timeZone: string }): Task | undefined {
  try {
    return computeNextTask(task, now, timeZone);
  } catch (error) {
    if (error instanceof RangeError) return undefined;
    throw error;
  }
}

/** The rows a completion saves: the completed task, then its next task when it repeats. Nothing when already done. */
export function completeTask({ task, now, timeZone }: { task: Task; now: number; timeZone: string }): Task[] {
  if (task.completedAt !== undefined) return [];
  const completed: Task = { ...task, completedAt: now, updatedAt: now };
  const next = nextRepeatTask({ task, now, timeZone });
  return next === undefined ? [completed] : [completed, next];
}

/** The row a reopening saves; nothing when the task is open. The next task a completion made stays. */
export function reopenTask({ task, now }: { task: Task; now: number }): Task[] {
  if (task.completedAt === undefined) return [];
  const { completedAt: _completedAt, ...reopened } = task;
  return [{ ...reopened, updatedAt: now }];
}

export type ValidationResult = { ok: true } | { ok: false; errors: string[] };

function isNonNegativeInteger(value: unknown): boolean {
  return typeof value === "number" && Number.isInteger(value) && value >= 0;
}

/** Checks a task before it is stored from outside input, such as a note's checklist. */
export function validateTask(task: Task): ValidationResult {
  const errors: string[] = [];
  const due = task.due;
  if (due?.kind === "date" && !isDateText(due.date)) errors.push("due date must be YYYY-MM-DD");
  if (due?.kind === "time" && !isValidTimeZone(due.timeZone)) errors.push("due timeZone must be an IANA time zone");
  const schedule = task.schedule;
  if (schedule !== undefined) {
    if (!(schedule.end > schedule.start)) errors.push("schedule end must be after start");
    if (!isValidTimeZone(schedule.timeZone)) errors.push("schedule timeZone must be an IANA time zone");
  }
  task.reminders.forEach((reminder, n) => {
    if (!isKnownReminder(reminder)) return;
    if (reminder.kind === "beforeStart") {
      if (!isNonNegativeInteger(reminder.minutes)) errors.push(`reminder ${n} minutes must be a non-negative integer`);
      return;
    }
    if (!isTimeText(reminder.time)) errors.push(`reminder ${n} time must be HH:mm`);
    if (!isNonNegativeInteger(reminder.daysBefore)) errors.push(`reminder ${n} daysBefore must be a non-negative integer`);
  });
  return errors.length === 0 ? { ok: true } : { ok: false, errors };
}
