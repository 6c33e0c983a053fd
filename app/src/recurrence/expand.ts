import type { Event, Timing } from "../database/entities";
import { MS_PER_DAY, dateTextOf, dayNumberOfDateText, utcSecondText } from "./civil";
import {
  type PlainDateTime,
  floatingMsOf,
  floatingMsToInstant,
  instantToFloatingMs,
  isValidTimeZone,
  plainDateTimeOfFloatingMs,
} from "./dates";
import { expandFloating } from "./expander";
import { type SupportedRule, parseRrule, ruleWithEnd, withinUntil } from "./rrule";

/** One occurrence of a series: `event` is the series itself or the exception that replaces this occurrence. */
export type Occurrence = { seriesId: string; recurrenceId: string; event: Event; timing: Timing };

/** Instants, half-open: an occurrence is in the range when it starts before `end` and ends after `start`. */
export type TimeRange = { start: number; end: number };

type TimedTiming = Extract<Timing, { kind: "timed" }>;
type AllDayTiming = Extract<Timing, { kind: "allDay" }>;
type RuleOccurrence = { recurrenceId: string; timing: Timing };

const timedIdPattern = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$/;

// ---- reading what the database gives us ----
// Rows synced from elsewhere may hold anything; a timing that cannot be placed yields no occurrence rather than
// an error on the page that lists it.

const LARGEST_INSTANT = 8.6e15; // inside the date library's limit of 8.64e15, with room for a day either side

function isInstant(value: unknown): value is number {
  return Number.isInteger(value) && Math.abs(value as number) <= LARGEST_INSTANT;
}

function isPlaceableTiming(timing: unknown): timing is Timing {
  if (typeof timing !== "object" || timing === null) return false;
  const t = timing as Record<string, unknown>;
  if (t["kind"] === "allDay") {
    return typeof t["startDate"] === "string" && typeof t["endDate"] === "string" &&
      dayNumberOfDateText(t["startDate"]) !== undefined && dayNumberOfDateText(t["endDate"]) !== undefined;
  }
  if (t["kind"] === "timed") {
    return isInstant(t["start"]) && isInstant(t["end"]) && typeof t["timeZone"] === "string";
  }
  return false;
}

/** The instant a timed recurrence id names, or undefined when the text names no real date-time. */
function instantOfTimedId(id: string): number | undefined {
  if (!timedIdPattern.test(id)) return undefined;
  const dayNumber = dayNumberOfDateText(id.slice(0, 10));
  const hour = Number(id.slice(11, 13));
  const minute = Number(id.slice(14, 16));
  const second = Number(id.slice(17, 19));
  if (dayNumber === undefined || hour > 23 || minute > 59 || second > 59) return undefined;
  return dayNumber * MS_PER_DAY + ((hour * 60 + minute) * 60 + second) * 1000;
}

function allDaySpan(timing: AllDayTiming): number {
  return (dayNumberOfDateText(timing.endDate) ?? 0) - (dayNumberOfDateText(timing.startDate) ?? 0);
}

// ---- public helpers ----

/** The supported rule of an event, or undefined when it has no rule text or the text is outside the subset. */
export function seriesRule(event: Event): SupportedRule | undefined {
  if (typeof event.recurrence !== "string") return undefined;
  const rule = parseRrule(event.recurrence);
  return rule.kind === "supported" ? rule : undefined;
}

/** The start date of an all-day occurrence, or the UTC second of a timed one's start ("2025-03-10T14:00:00Z"). */
export function recurrenceIdOf(timing: Timing): string {
  return timing.kind === "allDay" ? timing.startDate : utcSecondText(timing.start);
}

/** A timing's start and end instants; all-day dates run from 00:00 to 00:00 of the exclusive end date in `zone`. */
export function timingBounds(timing: Timing, zone: string): TimeRange {
  if (timing.kind === "timed") return { start: timing.start, end: timing.end };
  const startDay = dayNumberOfDateText(timing.startDate);
  const endDay = dayNumberOfDateText(timing.endDate);
  if (startDay === undefined || endDay === undefined) {
    throw new RangeError(`Invalid all-day timing ${timing.startDate} to ${timing.endDate}`);
  }
  return { start: floatingMsToInstant(startDay * MS_PER_DAY, zone), end: floatingMsToInstant(endDay * MS_PER_DAY, zone) };
}

/** The occurrences of a rule from `from` to `to` inclusive, on wall-clock time; UNTIL is left to the caller. */
export function expandRule(rule: SupportedRule, start: PlainDateTime, from: PlainDateTime, to: PlainDateTime): PlainDateTime[] {
  return expandFloating(ruleWithEnd(rule, { count: rule.count }), floatingMsOf(start), floatingMsOf(from), floatingMsOf(to))
    .map(plainDateTimeOfFloatingMs);
}

// ---- the rule's occurrences ----

function timedOccurrences(rule: SupportedRule, timing: TimedTiming, fromStart: number, toStart: number): RuleOccurrence[] {
  const zone = timing.timeZone;
  const duration = timing.end - timing.start;
  const wallTimes = expandFloating(
    ruleWithEnd(rule, { count: rule.count }),
    instantToFloatingMs(timing.start, zone),
    instantToFloatingMs(fromStart, zone) - MS_PER_DAY,
    instantToFloatingMs(toStart, zone) + MS_PER_DAY,
  );
  const until = rule.until;
  const occurrences: RuleOccurrence[] = [];
  for (const wallTime of wallTimes) {
    const start = floatingMsToInstant(wallTime, zone);
    if (start < fromStart || start > toStart) continue;
    if (until?.kind === "instant" && start > until.at) continue;
    if (until?.kind === "date" && dateTextOf(Math.floor(instantToFloatingMs(start, zone) / MS_PER_DAY)) > until.date) continue;
    occurrences.push({ recurrenceId: utcSecondText(start), timing: { ...timing, start, end: start + duration } });
  }
  return occurrences;
}

function allDayOccurrences(rule: SupportedRule, timing: AllDayTiming, fromDay: number, toDay: number): RuleOccurrence[] {
  const startDay = dayNumberOfDateText(timing.startDate) ?? 0;
  const span = allDaySpan(timing);
  const wallTimes = expandFloating(
    ruleWithEnd(rule, { count: rule.count }),
    startDay * MS_PER_DAY,
    fromDay * MS_PER_DAY,
    toDay * MS_PER_DAY,
  );
  const occurrences: RuleOccurrence[] = [];
  for (const wallTime of wallTimes) {
    const day = Math.floor(wallTime / MS_PER_DAY);
    const date = dateTextOf(day);
    if (!withinUntil(rule.until, date)) continue;
    occurrences.push({ recurrenceId: date, timing: { kind: "allDay", startDate: date, endDate: dateTextOf(day + span) } });
  }
  return occurrences;
}

// Views expand every series again on each change; parsing the same few rule texts each time is wasted work.
// Parsed rules stay private here, so no caller can change a shared one.
const parsedRules = new Map<string, SupportedRule | undefined>();

function cachedRule(text: unknown): SupportedRule | undefined {
  if (typeof text !== "string") return undefined;
  if (parsedRules.has(text)) return parsedRules.get(text);
  const rule = parseRrule(text);
  const supported = rule.kind === "supported" ? rule : undefined;
  if (parsedRules.size >= 2048) parsedRules.clear();
  parsedRules.set(text, supported);
  return supported;
}

/** How a series expands: its rule, unless it has none that can be followed (then it is a single event). */
function expansionRule(series: Event): SupportedRule | undefined {
  const rule = cachedRule(series.recurrence);
  if (rule && series.timing.kind === "timed" && !isValidTimeZone(series.timing.timeZone)) return undefined;
  return rule;
}

function overlaps(bounds: TimeRange, range: TimeRange): boolean {
  return bounds.start < range.end && bounds.end > range.start;
}

function ruleOccurrencesInRange(series: Event, range: TimeRange, zone: string): RuleOccurrence[] {
  const timing = series.timing;
  const rule = expansionRule(series);
  let candidates: RuleOccurrence[];
  if (!rule) {
    candidates = [{ recurrenceId: recurrenceIdOf(timing), timing }];
  } else if (timing.kind === "timed") {
    candidates = timedOccurrences(rule, timing, range.start - (timing.end - timing.start), range.end);
  } else {
    const dayOf = (ms: number) => Math.floor(instantToFloatingMs(ms, zone) / MS_PER_DAY);
    candidates = allDayOccurrences(rule, timing, dayOf(range.start) - allDaySpan(timing), dayOf(range.end) + 1);
  }
  return candidates.filter((occurrence) => overlaps(timingBounds(occurrence.timing, zone), range));
}

// ---- membership and counting ----

/** Whether a recurrence id names an occurrence of the series as its rule (or its single timing) places it. */
export function isOccurrence(series: Event, recurrenceId: string): boolean {
  if (typeof recurrenceId !== "string" || !isPlaceableTiming(series.timing)) return false;
  const timing = series.timing;
  if (timing.kind === "allDay") {
    const day = dayNumberOfDateText(recurrenceId);
    if (day === undefined) return false;
    const rule = expansionRule(series);
    if (!rule) return recurrenceId === recurrenceIdOf(timing);
    return allDayOccurrences(rule, timing, day, day).some((o) => o.recurrenceId === recurrenceId);
  }
  const instant = instantOfTimedId(recurrenceId);
  if (instant === undefined) return false;
  const rule = expansionRule(series);
  if (!rule) return recurrenceId === recurrenceIdOf(timing);
  // An id names a whole second; a start stored with milliseconds still belongs to it.
  return timedOccurrences(rule, timing, instant, instant + 999).some((o) => o.recurrenceId === recurrenceId);
}

const smallest = (values: readonly number[]) => values.reduce((a, b) => (b < a ? b : a));
const largest = (values: readonly number[]) => values.reduce((a, b) => (b > a ? b : a));

/**
 * Which of the ids name occurrences of the series, as `isOccurrence` decides for each. A rule with COUNT is
 * walked from its start whatever the range, so it is walked once, to the latest id, for all of them.
 */
export function occurrencesAmong(series: Event, ids: readonly string[]): Set<string> {
  const rule = expansionRule(series);
  if (rule?.count === undefined || !isPlaceableTiming(series.timing) || ids.length < 2) {
    return new Set(ids.filter((id) => isOccurrence(series, id)));
  }
  const timing = series.timing;
  let listed: RuleOccurrence[];
  if (timing.kind === "allDay") {
    const days = ids.flatMap((id) => dayNumberOfDateText(id) ?? []);
    if (days.length === 0) return new Set();
    listed = allDayOccurrences(rule, timing, smallest(days), largest(days));
  } else {
    const instants = ids.flatMap((id) => instantOfTimedId(id) ?? []);
    if (instants.length === 0) return new Set();
    listed = timedOccurrences(rule, timing, smallest(instants), largest(instants) + 999);
  }
  const wanted = new Set(ids);
  return new Set(listed.map((occurrence) => occurrence.recurrenceId).filter((id) => wanted.has(id)));
}

/** How many occurrences of the series come before the one named (0 when the series does not repeat). */
export function occurrencesBefore(series: Event, recurrenceId: string): number {
  if (!isPlaceableTiming(series.timing)) return 0;
  const rule = expansionRule(series);
  if (!rule) return 0;
  const timing = series.timing;
  let listed: RuleOccurrence[];
  if (timing.kind === "allDay") {
    const day = dayNumberOfDateText(recurrenceId);
    if (day === undefined) return 0;
    listed = allDayOccurrences(rule, timing, dayNumberOfDateText(timing.startDate) ?? day, day);
  } else {
    const instant = instantOfTimedId(recurrenceId);
    if (instant === undefined) return 0;
    listed = timedOccurrences(rule, timing, timing.start, instant + 999);
  }
  return listed.filter((occurrence) => occurrence.recurrenceId < recurrenceId).length;
}

/** The timing of the occurrence named by a recurrence id, as the series' rule places it. */
export function occurrenceTiming(series: Event, recurrenceId: string): Timing {
  const timing = series.timing;
  if (timing.kind === "allDay") {
    const day = dayNumberOfDateText(recurrenceId);
    if (day === undefined) throw new RangeError(`Invalid recurrence id ${JSON.stringify(recurrenceId)}`);
    return { kind: "allDay", startDate: recurrenceId, endDate: dateTextOf(day + allDaySpan(timing)) };
  }
  const start = instantOfTimedId(recurrenceId);
  if (start === undefined) throw new RangeError(`Invalid recurrence id ${JSON.stringify(recurrenceId)}`);
  return { ...timing, start, end: start + (timing.end - timing.start) };
}

// ---- exceptions ----

function hasRecurrenceId(exception: Event): exception is Event & { recurrenceId: string } {
  return typeof exception.recurrenceId === "string" && exception.recurrenceId !== "";
}

/** Exceptions carried by the series' own id, or by the series it was split from. */
function claimsSeries(series: Event, exception: Event): boolean {
  return (
    exception.seriesId === series.id ||
    (series.splitFromId !== undefined && series.splitFromId !== "" && exception.seriesId === series.splitFromId)
  );
}

function belongsToSeries(series: Event, exception: Event): boolean {
  if (!hasRecurrenceId(exception)) return false;
  if (exception.seriesId === series.id) return true;
  return claimsSeries(series, exception) && isOccurrence(series, exception.recurrenceId);
}

/** The exceptions, not deleted, that belong to the series. */
export function liveExceptionsOf(series: Event, exceptions: readonly Event[]): Event[] {
  return exceptions.filter((exception) => exception.deletedAt === undefined && belongsToSeries(series, exception));
}

function isNewer(candidate: Event, current: Event): boolean {
  if (candidate.updatedAt !== current.updatedAt) return candidate.updatedAt > current.updatedAt;
  return candidate.id > current.id;
}

/** Per recurrence id, the newest exception of the series when that one is live. */
export function overridesOf(series: Event, exceptions: readonly Event[]): Map<string, Event> {
  const newest = new Map<string, Event>();
  const claimed = exceptions.filter(
    (exception): exception is Event & { recurrenceId: string } => hasRecurrenceId(exception) && claimsSeries(series, exception),
  );
  const occurring = occurrencesAmong(series, [...new Set(claimed.map((exception) => exception.recurrenceId))]);
  for (const exception of claimed) {
    if (!occurring.has(exception.recurrenceId)) continue;
    const current = newest.get(exception.recurrenceId);
    if (!current || isNewer(exception, current)) newest.set(exception.recurrenceId, exception);
  }
  for (const [recurrenceId, exception] of newest) {
    if (exception.deletedAt !== undefined) newest.delete(recurrenceId);
  }
  return newest;
}

// ---- expansion ----

function boundsOrNothing(timing: Timing, zone: string): TimeRange | undefined {
  return isPlaceableTiming(timing) ? timingBounds(timing, zone) : undefined;
}

// A zone's offset is always under a day, so an all-day span read as UTC days and widened by a day either
// side holds its instants in any zone.
function allDayMightMeet(firstDay: number, endDay: number, range: TimeRange): boolean {
  return firstDay * MS_PER_DAY < range.end + MS_PER_DAY && endDay * MS_PER_DAY > range.start - MS_PER_DAY;
}

/** Whether the occurrence a recurrence id names could overlap the range; false when the id names none. */
function namedOccurrenceMightMeet(timing: Timing, recurrenceId: string, range: TimeRange): boolean {
  if (timing.kind === "allDay") {
    const day = dayNumberOfDateText(recurrenceId);
    return day !== undefined && allDayMightMeet(day, day + allDaySpan(timing), range);
  }
  const instant = instantOfTimedId(recurrenceId);
  // An id names a whole second; a start stored with milliseconds lies up to 999 ms after it.
  return instant !== undefined && instant < range.end && instant + 999 + (timing.end - timing.start) > range.start;
}

function exceptionMightMeet(exception: Event, range: TimeRange): boolean {
  const timing: unknown = exception.timing;
  if (!isPlaceableTiming(timing)) return false;
  if (timing.kind === "timed") return overlaps(timing, range);
  return allDayMightMeet(dayNumberOfDateText(timing.startDate)!, dayNumberOfDateText(timing.endDate)!, range);
}

/**
 * The exceptions, grouped by the occurrence they name, that can change what the range shows: those whose
 * occurrence or any of whose replacements could meet it. The rest are never looked up in the rule, which
 * for an exception far from the range would read the zone's offsets on days nothing else needs.
 */
function exceptionsNearRange(series: Event, exceptions: readonly Event[], range: TimeRange): readonly Event[] {
  if (exceptions.length === 0) return exceptions;
  const claimed = exceptions.filter(
    (exception): exception is Event & { recurrenceId: string } => hasRecurrenceId(exception) && claimsSeries(series, exception),
  );
  const meeting = new Set<string>();
  for (const exception of claimed) {
    if (meeting.has(exception.recurrenceId)) continue;
    if (namedOccurrenceMightMeet(series.timing, exception.recurrenceId, range) || exceptionMightMeet(exception, range)) {
      meeting.add(exception.recurrenceId);
    }
  }
  return claimed.filter((exception) => meeting.has(exception.recurrenceId));
}

const noOverrides: ReadonlyMap<string, Event> = new Map();

/**
 * The occurrences of one series that overlap the range, with exceptions applied, sorted by start (in the viewer's
 * zone, which places all-day occurrences) and then by recurrence id.
 */
export function expandSeries(args: {
  series: Event;
  exceptions: readonly Event[];
  range: TimeRange;
  timeZone: string;
}): Occurrence[] {
  const { series, exceptions, range, timeZone } = args;
  if (series.deletedAt !== undefined || series.status === "cancelled") return [];
  if (!Number.isFinite(range.start) || !Number.isFinite(range.end) || !isValidTimeZone(timeZone)) return [];
  if (!isPlaceableTiming(series.timing)) return [];

  const nearRange = exceptionsNearRange(series, exceptions, range);
  const overrides = nearRange.length === 0 ? noOverrides : overridesOf(series, nearRange);
  const listed: { occurrence: Occurrence; start: number }[] = [];
  for (const { recurrenceId, timing } of ruleOccurrencesInRange(series, range, timeZone)) {
    if (overrides.has(recurrenceId)) continue;
    listed.push({
      occurrence: { seriesId: series.id, recurrenceId, event: series, timing },
      start: timingBounds(timing, timeZone).start,
    });
  }
  for (const [recurrenceId, exception] of overrides) {
    if (exception.status === "cancelled") continue;
    const bounds = boundsOrNothing(exception.timing, timeZone);
    if (!bounds || !overlaps(bounds, range)) continue;
    listed.push({
      occurrence: { seriesId: series.id, recurrenceId, event: exception, timing: exception.timing },
      start: bounds.start,
    });
  }
  listed.sort((a, b) => a.start - b.start || a.occurrence.recurrenceId.localeCompare(b.occurrence.recurrenceId));
  return listed.map((entry) => entry.occurrence);
}
