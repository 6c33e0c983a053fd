import type { Event } from "../database/entities";
import { addDays } from "../recurrence/dates";
import type { Occurrence } from "../recurrence/expand";
import { dateRangeBounds, firstPerSeries, listOccurrences, unlessMalformed } from "../tasks/dayView";
import { sortOccurrencesByStart } from "../tasks/firstOccurrences";

/** Days after today that an area page still covers. */
export const areaHorizonDays = 60;

/**
 * Each of the area's series once, at its next occurrence. Every exception is a candidate, so the
 * area's series meet theirs; an occurrence counts only when its own event (the series, or the
 * exception replacing it) is in the area, so moves into and out of the area are honoured.
 */
export function areaOccurrences({
  events,
  areaId,
  today,
  timeZone,
}: {
  events: readonly Event[];
  areaId: string;
  today: string;
  timeZone: string;
}): Occurrence[] {
  const range = unlessMalformed(() => dateRangeBounds(today, addDays(today, areaHorizonDays), timeZone));
  if (range === undefined) return [];
  const candidates = events.filter((event) => event.areaId === areaId || event.seriesId !== undefined);
  const inArea = listOccurrences({ events: candidates, range, timeZone }).filter((occurrence) => occurrence.event.areaId === areaId);
  return firstPerSeries(sortOccurrencesByStart(inArea, timeZone));
}
