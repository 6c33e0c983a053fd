import { useEffect } from "react";
import type { Task } from "../database/entities";
import { rowToTask } from "../database/rowMapping";
import { localTimeZone } from "../recurrence/dates";
import { eventsQuery, tableRowsQuery, useLiveQuery, type LiveQuery } from "../sync/liveQuery";
import { remindersRunHere, showNotification, startReminderChecks } from "./reminderChecks";

/** Where reminders do not run nothing is read for them, and no result ever comes: a large table costs every page its read. */
function onlyWhere<T>(runsHere: boolean, query: LiveQuery<T>): LiveQuery<T> {
  return runsHere ? query : { tables: [], key: `reminders-elsewhere:${query.key}`, load: () => new Promise<T>(() => {}) };
}

/**
 * The tasks that can have a reminder: a task whose stored list is empty never fires, and that is
 * nearly every task, so the checks hold a few rows rather than the whole table. Any other stored
 * text, malformed included, stays for the schedule to judge.
 */
export function reminderTasksQuery(): LiveQuery<Task[]> {
  return tableRowsQuery({
    table: "tasks",
    toEntity: rowToTask,
    filter: { key: "with-reminders", where: "reminders IS NOT '[]'", params: [] },
  });
}

/** Shows due reminders while the main desktop window is open; elsewhere it does nothing. */
export function useReminderNotifications(): void {
  const runsHere = remindersRunHere();
  const events = useLiveQuery(onlyWhere(runsHere, eventsQuery()));
  const tasks = useLiveQuery(onlyWhere(runsHere, reminderTasksQuery()));
  useEffect(() => {
    if (!runsHere || events === undefined || tasks === undefined) return undefined;
    return startReminderChecks({
      events,
      tasks,
      storage: window.localStorage,
      now: Date.now,
      timeZone: localTimeZone,
      show: showNotification,
    });
  }, [runsHere, events, tasks]);
}

/** The checks as a component of their own, so a change to the lists redraws nothing around them. */
export function ReminderNotifications(): null {
  useReminderNotifications();
  return null;
}
