import type { Task } from "../database/entities";
import { rowToTask } from "../database/rowMapping";
import { addDays } from "../recurrence/dates";
import { tableRowsQuery, useLiveQuery, type LiveQuery } from "../sync/liveQuery";
import { dayBounds, unlessMalformed } from "./dayView";

/**
 * Leaves out only tasks no day view of `today` or the day after can show: completed before today
 * began, or open and unscheduled with no date or a date after tomorrow. Anything else, a malformed
 * cell included, stays for the page's own buckets to judge. Tomorrow stays so the list is right at
 * midnight while the next day's read is under way.
 */
const couldShowToday = `sched_start_at IS NOT NULL OR NOT (
  (typeof(done_at) = 'integer' AND done_at < ?)
  OR (done_at IS NULL AND due_at IS NULL AND (due_date IS NULL OR (typeof(due_date) = 'text' AND due_date > ?)))
)`;

/** The tasks Today's groups and timetable are made from; every task when the day cannot be placed. */
export function todayTasksQuery(today: string, timeZone: string): LiveQuery<Task[]> {
  const bounds = unlessMalformed(() => ({ start: dayBounds(today, timeZone).start, tomorrow: addDays(today, 1) }));
  if (bounds === undefined) return tableRowsQuery({ table: "tasks", toEntity: rowToTask });
  return tableRowsQuery({
    table: "tasks",
    toEntity: rowToTask,
    filter: { key: `today:${today}:${timeZone}`, where: couldShowToday, params: [bounds.start, bounds.tomorrow] },
  });
}

export function useTodayTasks(today: string, timeZone: string): Task[] | undefined {
  return useLiveQuery(todayTasksQuery(today, timeZone));
}
