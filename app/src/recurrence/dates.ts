import {
  MS_PER_DAY,
  civilOf,
  dateTextOf,
  dayNumberOf,
  dayNumberOfDateText,
  isRealDate,
} from "./civil";
import { Temporal } from "./temporal";

/** A calendar date with a wall-clock time and no zone. */
export type PlainDateTime = {
  readonly year: number;
  readonly month: number;
  readonly day: number;
  readonly hour: number;
  readonly minute: number;
  readonly second: number;
  readonly millisecond: number;
};

const MS_PER_HOUR = 3_600_000;
const MS_PER_MINUTE = 60_000;

// ---- floating time: a wall clock read as if it were UTC, in milliseconds ----

export function floatingMsOf(value: PlainDateTime): number {
  const { year, month, day, hour, minute, second, millisecond } = value;
  const timeIsValid =
    [hour, minute, second, millisecond].every(Number.isInteger) &&
    hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59 &&
    millisecond >= 0 && millisecond <= 999;
  if (!isRealDate(year, month, day) || !timeIsValid) {
    throw new RangeError(`Invalid plain date-time ${JSON.stringify(value)}`);
  }
  return dayNumberOf(year, month, day) * MS_PER_DAY + hour * MS_PER_HOUR + minute * MS_PER_MINUTE + second * 1000 + millisecond;
}

export function plainDateTimeOfFloatingMs(floatingMs: number): PlainDateTime {
  const dayNumber = Math.floor(floatingMs / MS_PER_DAY);
  let rest = floatingMs - dayNumber * MS_PER_DAY;
  const hour = Math.floor(rest / MS_PER_HOUR);
  rest -= hour * MS_PER_HOUR;
  const minute = Math.floor(rest / MS_PER_MINUTE);
  rest -= minute * MS_PER_MINUTE;
  const second = Math.floor(rest / 1000);
  return { ...civilOf(dayNumber), hour, minute, second, millisecond: rest - second * 1000 };
}

// ---- zone offsets ----
// Going through Temporal costs microseconds per call with the polyfill, and a month view converts tens of thousands
// of occurrences. So per zone and UTC day we find the offsets in force from the day before to the day after, and
// answer from those. They come from spans between the zone's transitions, each read from Temporal once: series
// starting on a thousand different days of a year meet only the few spans of that year. A window with more than
// one transition (or an engine that cannot list transitions) takes the full Temporal path.

/** Offsets around one UTC day: `before` until `transitionAt`, `after` from it (no transition: Infinity). */
type OffsetsAround = { before: number; transitionAt: number; after: number };

/** Instants [from, to) over which a zone keeps one offset. */
type OffsetSpan = { from: number; to: number; offset: number };

const MAX_DAYS_PER_ZONE = 8192;
const MAX_SPANS_PER_ZONE = 512;
const MAX_ZONES = 64;
const offsetsCache = new Map<string, Map<number, OffsetsAround | null>>();
const spansCache = new Map<string, OffsetSpan[]>();

function checkedInstant(ms: number): number {
  if (!Number.isInteger(ms)) throw new RangeError(`Invalid instant ${ms}`);
  return ms;
}

function offsetMsOf(zoned: { offsetNanoseconds: number }): number {
  return zoned.offsetNanoseconds / 1e6;
}

/** The span holding the instant, as Temporal gives it, or null when offsets are not whole milliseconds. */
function readOffsetSpan(zone: string, ms: number): OffsetSpan | null {
  const zoned = Temporal.Instant.fromEpochMilliseconds(ms).toZonedDateTimeISO(zone);
  if (typeof zoned.getTimeZoneTransition !== "function") return null;
  const offset = offsetMsOf(zoned);
  if (!Number.isInteger(offset)) return null;
  const previous = zoned.getTimeZoneTransition("previous");
  const next = zoned.getTimeZoneTransition("next");
  // The previous transition is the last one strictly before the instant. When it set another offset the
  // instant is itself a transition, and the span starts there; so it does when Temporal names none.
  const from = previous !== null && offsetMsOf(previous) === offset ? previous.epochMilliseconds : ms;
  return { from, to: next === null ? Infinity : next.epochMilliseconds, offset };
}

function offsetSpanAt(zone: string, ms: number): OffsetSpan | null {
  let spans = spansCache.get(zone);
  const known = spans?.find((span) => span.from <= ms && ms < span.to);
  if (known !== undefined) return known;
  const span = readOffsetSpan(zone, ms);
  if (span === null) return null;
  if (!spans) {
    if (spansCache.size >= MAX_ZONES) spansCache.clear();
    spans = [];
    spansCache.set(zone, spans);
  } else if (spans.length >= MAX_SPANS_PER_ZONE) {
    spans.length = 0;
  }
  spans.push(span);
  return span;
}

function readOffsetsAround(zone: string, dayNumber: number): OffsetsAround | null {
  const windowStart = (dayNumber - 1) * MS_PER_DAY;
  const windowEnd = windowStart + 3 * MS_PER_DAY;
  const first = offsetSpanAt(zone, windowStart);
  if (first === null) return null;
  if (first.to >= windowEnd) return { before: first.offset, transitionAt: Infinity, after: first.offset };
  const second = offsetSpanAt(zone, first.to);
  if (second === null || second.to < windowEnd) return null;
  return { before: first.offset, transitionAt: first.to, after: second.offset };
}

/** The offsets in force from UTC day dayNumber-1 to the end of day dayNumber+1, or null when Temporal must decide. */
function offsetsAround(zone: string, dayNumber: number): OffsetsAround | null {
  let days = offsetsCache.get(zone);
  const known = days?.get(dayNumber);
  if (known !== undefined) return known;
  const offsets = readOffsetsAround(zone, dayNumber);
  if (!days) {
    if (offsetsCache.size >= MAX_ZONES) offsetsCache.clear();
    days = new Map();
    offsetsCache.set(zone, days);
  } else if (days.size >= MAX_DAYS_PER_ZONE) {
    days.clear();
  }
  days.set(dayNumber, offsets);
  return offsets;
}

/**
 * The instant of a floating wall time in a zone. A wall time that a transition skips moves forward by the gap;
 * one that occurs twice takes the earlier instant ("compatible" in Temporal's terms).
 */
export function floatingMsToInstant(floatingMs: number, zone: string): number {
  // Every reading of a wall time of this day lies within a day of it, so inside the window of its day.
  const offsets = offsetsAround(zone, Math.floor(floatingMs / MS_PER_DAY));
  if (offsets !== null) {
    const { before, transitionAt, after } = offsets;
    const early = floatingMs - before;
    const late = floatingMs - after;
    const earlyValid = early < transitionAt;
    const lateValid = late >= transitionAt;
    if (earlyValid && lateValid) return Math.min(early, late); // repeated: the earlier
    if (lateValid) return late;
    return early; // valid, or skipped: read with the offset before the gap, which moves it forward by the gap
  }
  const p = plainDateTimeOfFloatingMs(floatingMs);
  return new Temporal.PlainDateTime(p.year, p.month, p.day, p.hour, p.minute, p.second, p.millisecond)
    .toZonedDateTime(zone, { disambiguation: "compatible" }).epochMilliseconds;
}

export function instantToFloatingMs(ms: number, zone: string): number {
  checkedInstant(ms);
  const offsets = offsetsAround(zone, Math.floor(ms / MS_PER_DAY));
  if (offsets !== null) return ms + (ms < offsets.transitionAt ? offsets.before : offsets.after);
  const z = Temporal.Instant.fromEpochMilliseconds(ms).toZonedDateTimeISO(zone);
  return (
    dayNumberOf(z.year, z.month, z.day) * MS_PER_DAY +
    z.hour * MS_PER_HOUR + z.minute * MS_PER_MINUTE + z.second * 1000 + z.millisecond
  );
}

// ---- zone-aware operations ----

export function plainDateTimeToMs(value: PlainDateTime, zone: string): number {
  return floatingMsToInstant(floatingMsOf(value), zone);
}

export function msToPlainDateTime(ms: number, zone: string): PlainDateTime {
  return plainDateTimeOfFloatingMs(instantToFloatingMs(ms, zone));
}

const timeTextPattern = /^([01]\d|2[0-3]):[0-5]\d$/;

function checkedDayNumber(date: string): number {
  const dayNumber = dayNumberOfDateText(date);
  if (dayNumber === undefined) throw new RangeError(`Invalid date ${JSON.stringify(date)}`);
  return dayNumber;
}

export function dateTimeToMs(date: string, time: string, zone: string): number {
  const dayNumber = checkedDayNumber(date);
  if (!timeTextPattern.test(time)) throw new RangeError(`Invalid wall time ${JSON.stringify(time)}`);
  const minutes = Number(time.slice(0, 2)) * 60 + Number(time.slice(3, 5));
  return floatingMsToInstant(dayNumber * MS_PER_DAY + minutes * MS_PER_MINUTE, zone);
}

export function msToDate(ms: number, zone: string): string {
  return dateTextOf(Math.floor(instantToFloatingMs(ms, zone) / MS_PER_DAY));
}

export function dayOf(ms: number, zone: string): string {
  return msToDate(ms, zone);
}

export function msToTime(ms: number, zone: string): string {
  const floating = instantToFloatingMs(ms, zone);
  const minuteOfDay = Math.floor((floating - Math.floor(floating / MS_PER_DAY) * MS_PER_DAY) / MS_PER_MINUTE);
  const hour = Math.floor(minuteOfDay / 60);
  const minute = minuteOfDay % 60;
  return `${String(hour).padStart(2, "0")}:${String(minute).padStart(2, "0")}`;
}

const zoneValidity = new Map<string, boolean>();

export function isValidTimeZone(text: string): boolean {
  if (typeof text !== "string") return false;
  let valid = zoneValidity.get(text);
  if (valid === undefined) {
    try {
      Temporal.Instant.fromEpochMilliseconds(0).toZonedDateTimeISO(text);
      valid = true;
    } catch {
      valid = false;
    }
    if (zoneValidity.size >= 256) zoneValidity.clear();
    zoneValidity.set(text, valid);
  }
  return valid;
}

// Reading the zone builds a date formatter, a millisecond or more each time, and pages ask on every
// render. The system's zone seldom changes while the app runs, so it is read again after a minute.
const zoneRereadMs = 60_000;
let knownZone: { zone: string; readAt: number } | undefined;

export function localTimeZone(): string {
  const now = Date.now();
  if (knownZone === undefined || Math.abs(now - knownZone.readAt) >= zoneRereadMs) {
    const zone = new Intl.DateTimeFormat().resolvedOptions().timeZone;
    knownZone = { zone: typeof zone === "string" && zone !== "" ? zone : "UTC", readAt: now };
  }
  return knownZone.zone;
}

// ---- calendar arithmetic ----

export function addDays(date: string, days: number): string {
  if (!Number.isInteger(days)) throw new RangeError(`Invalid day count ${days}`);
  const result = checkedDayNumber(date) + days;
  const { year } = civilOf(result);
  if (year < 0 || year > 9999) throw new RangeError(`Date out of range: ${date} plus ${days} days`);
  return dateTextOf(result);
}

export function daysBetween(from: string, to: string): number {
  return checkedDayNumber(to) - checkedDayNumber(from);
}

export function startOfDate(date: string): PlainDateTime {
  return { ...civilOf(checkedDayNumber(date)), hour: 0, minute: 0, second: 0, millisecond: 0 };
}

export function isDateText(text: string): boolean {
  return typeof text === "string" && dayNumberOfDateText(text) !== undefined;
}

export function isTimeText(text: string): boolean {
  return typeof text === "string" && timeTextPattern.test(text);
}
