import { dayNumberOf, weekdayOfDayNumber } from "./civil";
import { msToTime } from "./dates";

// These read a date's parts straight from its text and never throw: a malformed date shows as defaults and
// empty names rather than breaking the page that shows it.

const monthNames = [
  "January", "February", "March", "April", "May", "June",
  "July", "August", "September", "October", "November", "December",
] as const;

const weekdayShortNames = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"] as const;

export type DateParts = { year: number; month: number; day: number };

function wholeNumberOr(part: string | undefined, fallback: number): number {
  return part !== undefined && /^\d+$/.test(part) ? Number(part) : fallback;
}

export function dateParts(date: string): DateParts {
  const parts = String(date).split("-");
  return {
    year: wholeNumberOr(parts[0], 0),
    month: wholeNumberOr(parts[1], 1),
    day: wholeNumberOr(parts[2], 1),
  };
}

/** 0 for Sunday up to 6 for Saturday, for the date taken as a UTC calendar day. */
export function weekdayOf(date: string): number {
  const { year, month, day } = dateParts(date);
  return weekdayOfDayNumber(dayNumberOf(year, month, day));
}

export function weekdayShortName(date: string): string {
  return weekdayShortNames[weekdayOf(date)] ?? "";
}

export function monthName(date: string): string {
  return monthNames[dateParts(date).month - 1] ?? "";
}

export function dayOfMonth(date: string): number {
  return dateParts(date).day;
}

export function yearOf(date: string): number {
  return dateParts(date).year;
}

/** "Sun, January 5" */
export function formatDayLabel(date: string): string {
  return `${weekdayShortName(date)}, ${monthName(date)} ${dayOfMonth(date)}`;
}

/** "January 2025" */
export function formatMonthYear(date: string): string {
  return `${monthName(date)} ${yearOf(date)}`;
}

/** "Jan 5" */
export function formatShortDate(date: string): string {
  return `${monthName(date).slice(0, 3)} ${dayOfMonth(date)}`;
}

/** "9 AM", "9:30 PM", "12 AM" from a 24-hour "HH:MM". */
export function formatClockTime(time: string): string {
  const [hourText, minutes = "00"] = String(time).split(":");
  const hour = wholeNumberOr(hourText, 0);
  const suffix = hour >= 12 ? "PM" : "AM";
  const shownHour = hour % 12 === 0 ? 12 : hour % 12;
  return minutes === "00" ? `${shownHour} ${suffix}` : `${shownHour}:${minutes} ${suffix}`;
}

export function formatTime(ms: number, zone: string): string {
  return formatClockTime(msToTime(ms, zone));
}

/** "9 AM – 10:30 AM" (an en dash between blanks). */
export function formatTimeRange(start: number, end: number, zone: string): string {
  return `${formatTime(start, zone)} \u2013 ${formatTime(end, zone)}`;
}
