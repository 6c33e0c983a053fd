// Dating many instants in one zone: each day's bounds are computed once and every instant is
// placed against them, instead of a full zone conversion per instant.
import type { TimeRange } from "../recurrence/expand";
import { addDays } from "../recurrence/dates";
import { MS_PER_DAY } from "../recurrence/civil";
import { dayBounds, unlessMalformed } from "./dayView";

/** The date of an instant in the zone (as `msToDate` gives it), or undefined when it cannot be placed. */
export function createDayFinder(zone: string, nearDate: string): (ms: number) => string | undefined {
  const bounds = new Map<string, TimeRange | undefined>();
  const boundsOf = (date: string): TimeRange | undefined => {
    if (!bounds.has(date)) bounds.set(date, unlessMalformed(() => dayBounds(date, zone)));
    return bounds.get(date);
  };
  const anchor = boundsOf(nearDate);
  return (ms) => {
    if (anchor === undefined || !Number.isFinite(ms)) return undefined;
    let date = unlessMalformed(() => addDays(nearDate, Math.floor((ms - anchor.start) / MS_PER_DAY)));
    // Days of 23 or 25 hours put the estimate at most a day off; a few steps settle it.
    for (let step = 0; date !== undefined && step < 4; step += 1) {
      const day = boundsOf(date);
      if (day === undefined) return undefined;
      if (ms < day.start) date = unlessMalformed(() => addDays(date!, -1));
      else if (ms >= day.end) date = unlessMalformed(() => addDays(date!, 1));
      else return date;
    }
    return undefined;
  };
}
