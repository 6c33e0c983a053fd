import type { DatabaseAdapter } from "../database/types";
import { dayOf, localTimeZone } from "../recurrence/dates";
import { eventsQuery, preloadLiveQuery } from "../sync/liveQuery";
import { areaRowsQuery } from "../tasks/areas";
import { dayBounds } from "../tasks/dayView";
import { todayTasksQuery } from "../tasks/todayTasks";

/**
 * Starts the reads Today draws from before the page renders, so the database works while the
 * page's first render runs instead of after it. The queries are the page's own, so it joins them.
 */
export function preloadToday(db: DatabaseAdapter, now = Date.now()): void {
  const timeZone = localTimeZone();
  preloadLiveQuery(db, areaRowsQuery());
  preloadLiveQuery(db, eventsQuery());
  preloadLiveQuery(db, todayTasksQuery(dayOf(now, timeZone), timeZone));
}

/**
 * Reads the local zone and today's bounds once, as the page's first reads will. The first read of
 * each builds date formatters (10–20 ms in a fresh page); made while the database opens, they are
 * off the page's path. A failure here is left for those reads to meet.
 */
export function readTodayEarly(now = Date.now()): void {
  try {
    const timeZone = localTimeZone();
    dayBounds(dayOf(now, timeZone), timeZone);
  } catch {
    // Nothing is kept from this read.
  }
}
