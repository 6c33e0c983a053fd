// One typed line of English to a note, a task or an event. The line is worked through in fixed
// steps; each step takes the first match of its pattern, keeps what it captured and leaves one
// blank in its place, so every phrase must stand between whitespace and what a step recognises
// never reaches the title.
//
// Numbers are not range-checked by the patterns. A phrase whose numbers make no real wall time,
// date, day count or length (25:00, 13pm, feb 30, 2025-02-30, in 99999999 days, for 0m) is not
// recognised: its step takes nothing and the words stay in the title, so the preview still
// shows and nothing impossible reaches the database.
import type { Due, Timing } from "../database/entities";
import { addDays, dateTimeToMs, dayOf, isDateText } from "../recurrence/dates";
import { dateParts, weekdayOf } from "../recurrence/englishDates";

export type QuickAddItem =
  | { kind: "note"; title: string; areaName?: string }
  | { kind: "task"; title: string; due?: Due; recurrence?: string; areaName?: string }
  | { kind: "event"; title: string; timing: Timing; recurrence?: string; areaName?: string };

type TimeOfDay = { hour: number; minute: number };
type TimeSpan = { start: TimeOfDay; end?: TimeOfDay };

const eventMinutesWithoutEnd = 60;
const lengthOnlyStart: TimeOfDay = { hour: 9, minute: 0 };
const defaultTitles = { note: "Untitled", task: "New task", event: "New event" } as const;

const MS_PER_MINUTE = 60_000;
// Longer than the whole calendar (years 0 to 9999) cannot be meant.
const maxLengthMinutes = 10_000 * 366 * 24 * 60;

const weekdayCodes = ["SU", "MO", "TU", "WE", "TH", "FR", "SA"] as const;
const weekdayPrefixes = ["sun", "mon", "tue", "wed", "thu", "fri", "sat"] as const;
const monthPrefixes = ["jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"] as const;

const patterns = {
  kind: /^\s*\/(event|task|note|e|t|n)\s/i,
  area: /\s#(?:"([^"]+)"|([A-Za-z0-9_-]+))/i,
  dueMarker: /\s(?:due|by)\s/i,
  allDayMarker: /\sall[- ]day\s/i,
  repeat: /\severy\s+(weekday|day|week|month|year|sun|mon|tue|wed|thu|fri|sat)[a-z]*\s/i,
  length: /\sfor\s+(\d+(?:\.\d+)?)\s*(h|hr|hrs|hours?|m|min|mins|minutes?)\s/i,
  // "\s*(am|pm)?\s*" written as "\s*(?:(am|pm)\s*)?": the same language and captures, but a long
  // whitespace run after an hour no longer makes the match attempt quadratic.
  rangeWithMeridiem: /\s(\d{1,2})(?::(\d{2}))?\s*(?:(am|pm)\s*)?(?:-|–|to)\s*(\d{1,2})(?::(\d{2}))?\s*(am|pm)\s/i,
  range24: /\s(\d{1,2}):(\d{2})\s*(?:-|–|to)\s*(\d{1,2}):(\d{2})\s/,
  timeWithMinutes: /\s(?:at\s+)?(\d{1,2}):(\d{2})\s*(am|pm)?\s/i,
  hourWithMeridiem: /\s(?:at\s+)?(\d{1,2})\s*(am|pm)\s/i,
  noon: /\snoon\s/i,
  isoDate: /\s(\d{4}-\d{2}-\d{2})\s/,
  tomorrow: /\s(?:tomorrow|tmrw)\s/i,
  today: /\s(?:today|tonight)\s/i,
  inDays: /\sin\s+(\d+)\s*(days?|weeks?)\s/i,
  weekday: /\s(next\s+)?(sun|mon|tue|wed|thu|fri|sat)[a-z]*\s/i,
  monthDay: /\s(jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*\.?\s+(\d{1,2})(?:st|nd|rd|th)?\s/i,
  numericDate: /\s(\d{1,2})\/(\d{1,2})\s/,
  trailingWord: /\s(?:at|on|for|by|due|from|to)$/i,
  leadingWord: /^(?:at|on)\s/i,
} as const;

/** The working text and the steps that take phrases out of it. */
class WorkingText {
  constructor(public text: string) {}

  /** The first match of the pattern, when `accept` makes something of it; that match becomes one blank. */
  take<T>(pattern: RegExp, accept: (match: RegExpExecArray) => T | undefined): T | undefined {
    const match = pattern.exec(this.text);
    return match === null ? undefined : this.use(match, accept);
  }

  /** Tries the forms in order; the first that matches decides, even when its numbers are impossible. */
  takeFirstForm<T>(forms: readonly (readonly [RegExp, (match: RegExpExecArray) => T | undefined])[]): T | undefined {
    for (const [pattern, accept] of forms) {
      const match = pattern.exec(this.text);
      if (match !== null) return this.use(match, accept);
    }
    return undefined;
  }

  private use<T>(match: RegExpExecArray, accept: (match: RegExpExecArray) => T | undefined): T | undefined {
    const value = accept(match);
    if (value === undefined) return undefined;
    this.text = `${this.text.slice(0, match.index)} ${this.text.slice(match.index + match[0].length)}`;
    return value;
  }
}

function safely<T>(compute: () => T): T | undefined {
  try {
    return compute();
  } catch {
    return undefined;
  }
}

/** A date the parser may return: real, and with a real day after it for an all-day end. */
function usableDate(date: string | undefined): string | undefined {
  if (date === undefined || !isDateText(date)) return undefined;
  return safely(() => addDays(date, 1)) === undefined ? undefined : date;
}

function datePlus(today: string, days: number): string | undefined {
  if (!Number.isSafeInteger(days)) return undefined;
  return usableDate(safely(() => addDays(today, days)));
}

function pad2(value: number): string {
  return String(value).padStart(2, "0");
}

function nextWeekday(today: string, weekday: number): string | undefined {
  return datePlus(today, (weekday - weekdayOf(today) + 7) % 7);
}

function weekdayIndex(word: string): number {
  return weekdayPrefixes.indexOf(word.slice(0, 3).toLowerCase() as (typeof weekdayPrefixes)[number]);
}

/** That month and day this year, or next year once it has passed. */
function monthDayDate(today: string, month: number, day: number): string | undefined {
  const { year } = dateParts(today);
  const thisYear = `${String(year).padStart(4, "0")}-${pad2(month)}-${pad2(day)}`;
  if (!isDateText(thisYear)) return undefined;
  if (thisYear >= today) return usableDate(thisYear);
  return usableDate(`${String(year + 1).padStart(4, "0")}-${pad2(month)}-${pad2(day)}`);
}

function timeOfDay(hourText: string, minuteText: string | undefined, meridiem: string | undefined): TimeOfDay | undefined {
  let hour = Number(hourText);
  const minute = minuteText === undefined ? 0 : Number(minuteText);
  const half = meridiem?.toLowerCase();
  if (half === "pm" && hour !== 12) hour += 12;
  else if (half === "am" && hour === 12) hour = 0;
  if (hour > 23 || minute > 59) return undefined;
  return { hour, minute };
}

function single(start: TimeOfDay | undefined): TimeSpan | undefined {
  return start === undefined ? undefined : { start };
}

function range(start: TimeOfDay | undefined, end: TimeOfDay | undefined): TimeSpan | undefined {
  return start === undefined || end === undefined ? undefined : { start, end };
}

function timeText({ hour, minute }: TimeOfDay): string {
  return `${pad2(hour)}:${pad2(minute)}`;
}

function lengthMinutes(amount: string, unit: string): number | undefined {
  const number = Number(amount);
  const minutes = Math.round(unit[0]!.toLowerCase() === "h" ? number * 60 : number);
  return minutes >= 1 && minutes <= maxLengthMinutes ? minutes : undefined;
}

type Repeat = { rule: string; date?: string };

function repeatOf(keywordText: string, today: string): Repeat | undefined {
  const keyword = keywordText.toLowerCase();
  switch (keyword) {
    case "day":
      return { rule: "FREQ=DAILY" };
    case "weekday":
      return { rule: "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR" };
    case "week":
      return { rule: `FREQ=WEEKLY;BYDAY=${weekdayCodes[weekdayOf(today)]}` };
    case "month":
      return { rule: `FREQ=MONTHLY;BYMONTHDAY=${dateParts(today).day}` };
    case "year":
      return { rule: "FREQ=YEARLY" };
    default: {
      const weekday = weekdayIndex(keyword);
      const date = nextWeekday(today, weekday);
      return date === undefined ? undefined : { rule: `FREQ=WEEKLY;BYDAY=${weekdayCodes[weekday]}`, date };
    }
  }
}

function cleanTitle(text: string): string {
  let title = text.replace(/\s+/g, " ").trim();
  title = title.replace(patterns.trailingWord, "");
  title = title.replace(patterns.leadingWord, "");
  title = title.trim();
  return title.charAt(0).toUpperCase() + title.slice(1);
}

/** The fields that are present, so an absent one is left out rather than set to undefined. */
function present<T extends Record<string, unknown>>(fields: T): Partial<T> {
  return Object.fromEntries(Object.entries(fields).filter(([, value]) => value !== undefined)) as Partial<T>;
}

/** Callers pass text that is not blank; `now` and `timeZone` decide what "today" is. */
export function parseQuickAdd({ text, now, timeZone }: { text: string; now: number; timeZone: string }): QuickAddItem {
  const today = dayOf(now, timeZone);
  const line = new WorkingText(` ${text.trim()} `);

  const kind = line.take(patterns.kind, (match) => match[1]!.charAt(0).toLowerCase());
  const areaName = line.take(patterns.area, (match) => (match[1] ?? match[2]!).replaceAll('"', ""));
  const hasDueMarker = line.take(patterns.dueMarker, () => true) ?? false;
  const hasAllDayMarker = line.take(patterns.allDayMarker, () => true) ?? false;
  const repeat = line.take(patterns.repeat, (match) => repeatOf(match[1]!, today));
  const length = line.take(patterns.length, (match) => lengthMinutes(match[1]!, match[2]!));
  const time = line.takeFirstForm<TimeSpan>([
    [patterns.rangeWithMeridiem, (m) => range(timeOfDay(m[1]!, m[2], m[3] ?? m[6]), timeOfDay(m[4]!, m[5], m[6]))],
    [patterns.range24, (m) => range(timeOfDay(m[1]!, m[2], undefined), timeOfDay(m[3]!, m[4], undefined))],
    [patterns.timeWithMinutes, (m) => single(timeOfDay(m[1]!, m[2], m[3]))],
    [patterns.hourWithMeridiem, (m) => single(timeOfDay(m[1]!, undefined, m[2]))],
    [patterns.noon, () => ({ start: { hour: 12, minute: 0 } })],
  ]);
  const foundDate = line.takeFirstForm<string>([
    [patterns.isoDate, (m) => usableDate(m[1])],
    [patterns.tomorrow, () => datePlus(today, 1)],
    [patterns.today, () => usableDate(today)],
    [patterns.inDays, (m) => datePlus(today, Number(m[1]) * (m[2]![0]!.toLowerCase() === "w" ? 7 : 1))],
    [
      patterns.weekday,
      (m) => {
        const weekday = weekdayIndex(m[2]!);
        const ahead = (weekday - weekdayOf(today) + 7) % 7;
        return datePlus(today, m[1] !== undefined && ahead === 0 ? 7 : ahead);
      },
    ],
    [patterns.monthDay, (m) => monthDayDate(today, monthPrefixes.indexOf(m[1]!.slice(0, 3).toLowerCase() as never) + 1, Number(m[2]))],
    [patterns.numericDate, (m) => monthDayDate(today, Number(m[1]), Number(m[2]))],
  ]);
  const date = foundDate ?? repeat?.date;
  const title = cleanTitle(line.text);
  const recurrence = repeat?.rule;

  if (kind === "n") return { kind: "note", title: title || defaultTitles.note, ...present({ areaName }) };

  const isEvent = kind === "e" || (kind === undefined && !hasDueMarker && (time !== undefined || length !== undefined || hasAllDayMarker));
  if (isEvent) {
    const day = date ?? today;
    const timing = eventTiming(day, time, length, timeZone);
    return { kind: "event", title: title || defaultTitles.event, timing, ...present({ recurrence, areaName }) };
  }

  const due: Due | undefined =
    time !== undefined
      ? { kind: "time", at: dateTimeToMs(date ?? today, timeText(time.start), timeZone), timeZone }
      : date !== undefined
        ? { kind: "date", date }
        : undefined;
  return { kind: "task", title: title || defaultTitles.task, ...present({ due, recurrence, areaName }) };
}

function eventTiming(date: string, time: TimeSpan | undefined, length: number | undefined, timeZone: string): Timing {
  if (time === undefined && length === undefined) {
    return { kind: "allDay", startDate: date, endDate: addDays(date, 1) };
  }
  const spanOfDay = time ?? { start: lengthOnlyStart };
  const start = dateTimeToMs(date, timeText(spanOfDay.start), timeZone);
  let end: number;
  if (spanOfDay.end !== undefined) {
    const endOfSpan = dateTimeToMs(date, timeText(spanOfDay.end), timeZone);
    end = endOfSpan > start ? endOfSpan : start + eventMinutesWithoutEnd * MS_PER_MINUTE;
  } else {
    end = start + (length ?? eventMinutesWithoutEnd) * MS_PER_MINUTE;
  }
  return { kind: "timed", start, end, timeZone };
}
