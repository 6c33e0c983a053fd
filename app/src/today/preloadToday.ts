import type { DatabaseAdapter } from "../database/types";
import { dayOf, localTimeZone } from "../recurrence/dates";
import { eventsQuery, preloadLiveQuery } from "../sync/liveQuery";
import { areaRowsQuery } from "../tasks/areas";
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
