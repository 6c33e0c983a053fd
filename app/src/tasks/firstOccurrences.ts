// Agenda pages show each series once, at its earliest occurrence in a range. Listing every
// occurrence of every series and then dropping all but the first is wasteful for long ranges, so
// each series is expanded over a window that starts at the range's start and doubles until it
// yields something: the first occurrence found that way is the earliest in the whole range.
import type { Event } from "../database/entities";
import { MS_PER_DAY } from "../recurrence/civil";
import { expandSeries, timingBounds, type Occurrence, type TimeRange } from "../recurrence/expand";
import { seriesExceptions, unlessMalformed } from "./dayView";

/** Earliest start first; equal starts (and unplaceable timings, last) keep their order. */
export function sortOccurrencesByStart(occurrences: readonly Occurrence[], timeZone: string): Occurrence[] {
  const starts = new Map(
    occurrences.map((occurrence) => [occurrence, unlessMalformed(() => timingBounds(occurrence.timing, timeZone).start) ?? Infinity]),
  );
  return [...occurrences].sort((a, b) => starts.get(a)! - starts.get(b)!);
}

function firstOccurrenceOf(series: Event, exceptions: readonly Event[], range: TimeRange, timeZone: string): Occurrence | undefined {
  // Whatever overlaps [range.start, windowEnd) starts before windowEnd, and whatever else overlaps the
  // range starts at or after it, so the first of a non-empty window is the first of the range.
  for (let length = 7 * MS_PER_DAY; ; length *= 2) {
    const windowEnd = Math.min(range.start + length, range.end);
    const found = unlessMalformed(() => expandSeries({ series, exceptions, range: { start: range.start, end: windowEnd }, timeZone }));
    if (found === undefined) return undefined;
    if (found.length > 0) return found[0];
    if (windowEnd >= range.end) return undefined;
  }
}

/**
 * The same list as listing every occurrence in the range, sorting it by start and keeping the first
 * per series, without listing more than each series' first.
 */
export function firstOccurrencesInRange({
  events,
  range,
  timeZone,
}: {
  events: readonly Event[];
  range: TimeRange;
  timeZone: string;
}): Occurrence[] {
  if (!(range.end > range.start)) return [];
  const exceptionsOf = seriesExceptions(events);
  const firsts: Occurrence[] = [];
  for (const series of events) {
    if (series.seriesId !== undefined) continue;
    const first = firstOccurrenceOf(series, exceptionsOf(series), range, timeZone);
    if (first !== undefined) firsts.push(first);
  }
  return sortOccurrencesByStart(firsts, timeZone);
}
