import { useEffect } from "react";
import { localTimeZone } from "../recurrence/dates";
import { useEvents, useTasks } from "../sync/liveQuery";
import { remindersRunHere, showNotification, startReminderChecks } from "./reminderChecks";

/** Shows due reminders while the main desktop window is open; elsewhere it does nothing. */
export function useReminderNotifications(): void {
  const events = useEvents();
  const tasks = useTasks();
  const runsHere = remindersRunHere();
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
