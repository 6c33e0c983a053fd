// What a calendar address shows: its mode, its dates, its title and where Previous and Next lead. An address
// that names no showable view gives undefined, so the page can send the user to this week instead.
import { addDays, isDateText } from "../recurrence/dates";
import { formatDayLabel, formatMonthYear, formatShortDate, weekdayOf } from "../recurrence/englishDates";
import { dateRangeBounds, unlessMalformed } from "../tasks/dayView";

export const calendarModes = ["day", "week", "month"] as const;
export type CalendarMode = (typeof calendarModes)[number];

export const viewOptions: readonly { value: CalendarMode; label: string }[] = [
  { value: "day", label: "Day" },
  { value: "week", label: "Week" },
  { value: "month", label: "Month" },
];

export interface CalendarView {
  mode: CalendarMode;
  date: string;
  dates: string[];
}

/** Weeks start on Monday. */
export function weekStart(date: string): string {
  return addDays(date, -((weekdayOf(date) + 6) % 7));
}

/** The first of the month n months away ("YYYY-MM-01"); the year may leave four digits, which no view accepts. */
export function monthStep(date: string, months: number): string {
  const index = Number(date.slice(5, 7)) - 1 + months;
  const year = Number(date.slice(0, 4)) + Math.floor(index / 12);
  const month = (((index % 12) + 12) % 12) + 1;
  return `${String(year).padStart(4, "0")}-${String(month).padStart(2, "0")}-01`;
}

export function shownDates(mode: CalendarMode, date: string): string[] {
  if (mode === "day") return [date];
  const first = mode === "week" ? weekStart(date) : weekStart(`${date.slice(0, 7)}-01`);
  return Array.from({ length: mode === "week" ? 7 : 42 }, (_, index) => addDays(first, index));
}

function isCalendarMode(text: string): text is CalendarMode {
  return (calendarModes as readonly string[]).includes(text);
}

/**
 * The view an address names, or undefined for a bad mode, a date not of the form YYYY-MM-DD, a date that is
 * not in the calendar (30 February), or a view that would run outside the years 0000 to 9999.
 */
export function calendarView(mode: string, date: string, zone: string): CalendarView | undefined {
  if (!isCalendarMode(mode) || !isDateText(date)) return undefined;
  return unlessMalformed(() => {
    const dates = shownDates(mode, date);
    dateRangeBounds(dates[0]!, dates[dates.length - 1]!, zone);
    return { mode, date, dates };
  });
}

/** The anchor one step back (-1) or forward (+1), or undefined when that view cannot be shown. */
export function steppedDate(view: CalendarView, direction: -1 | 1, zone: string): string | undefined {
  const date = unlessMalformed(() =>
    view.mode === "month" ? monthStep(view.date, direction) : addDays(view.date, view.mode === "day" ? direction : 7 * direction),
  );
  return date !== undefined && calendarView(view.mode, date, zone) !== undefined ? date : undefined;
}

export function calendarTitle(view: CalendarView): string {
  if (view.mode === "day") return formatDayLabel(view.date);
  if (view.mode === "month") return formatMonthYear(view.date);
  return `${formatShortDate(view.dates[0]!)} \u2013 ${formatShortDate(view.dates[6]!)}`;
}
