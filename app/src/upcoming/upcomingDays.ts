// What the Upcoming page lists: each series' next occurrence within the horizon and every open task
// dated today or later, gathered into one group per day.
import type { Event, Task, Timing } from "../database/entities";
import { addDays } from "../recurrence/dates";
import { formatDayLabel } from "../recurrence/englishDates";
import type { Occurrence } from "../recurrence/expand";
import { createDayFinder } from "../tasks/dayFinder";
import { dateRangeBounds, isCompleted, isNotDeleted, unlessMalformed } from "../tasks/dayView";
import { firstOccurrencesInRange } from "../tasks/firstOccurrences";

/** Days after today that the page still covers. */
export const upcomingHorizonDays = 90;

export interface UpcomingDay {
  date: string;
  occurrences: Occurrence[];
  tasks: Task[];
}

export function upcomingGroupTitle(date: string, today: string): string {
  if (date === today) return `Today · ${formatDayLabel(date)}`;
  if (date === addDays(today, 1)) return `Tomorrow · ${formatDayLabel(date)}`;
  return formatDayLabel(date);
}

export function upcomingOccurrences({ events, today, timeZone }: { events: readonly Event[]; today: string; timeZone: string }): Occurrence[] {
  const range = unlessMalformed(() => dateRangeBounds(today, addDays(today, upcomingHorizonDays), timeZone));
  return range === undefined ? [] : firstOccurrencesInRange({ events, range, timeZone });
}

/** `taskDate` and `timingDate` for many items, dating instants against day bounds computed once. */
function itemDates(timeZone: string, nearDate: string) {
  const dayOfInstant = createDayFinder(timeZone, nearDate);
  return {
    taskDate(task: Task): string | undefined {
      if (task.schedule !== undefined) return dayOfInstant(task.schedule.start);
      if (task.due?.kind === "date") return task.due.date;
      if (task.due?.kind === "time") return dayOfInstant(task.due.at);
      return undefined;
    },
    timingDate(timing: Timing): string | undefined {
      return timing.kind === "allDay" ? timing.startDate : dayOfInstant(timing.start);
    },
  };
}

/** Open tasks dated today or later, however far ahead, in list order. */
export function upcomingTasks({ tasks, today, timeZone }: { tasks: readonly Task[]; today: string; timeZone: string }): Task[] {
  const todayStart = unlessMalformed(() => dateRangeBounds(today, today, timeZone).start);
  if (todayStart === undefined) return [];
  // Comparing instants with today's start gives the same tasks as dating each one.
  return tasks.filter((task) => {
    if (!isNotDeleted(task) || isCompleted(task)) return false;
    if (task.schedule !== undefined) return task.schedule.start >= todayStart;
    if (task.due?.kind === "date") return task.due.date >= today;
    if (task.due?.kind === "time") return task.due.at >= todayStart;
    return false;
  });
}

/**
 * One group per date that has something, dates ascending: the day's occurrences (all-day first,
 * otherwise in the start order given), then its tasks in the order given.
 */
export function upcomingDays({
  occurrences,
  tasks,
  today,
  timeZone,
}: {
  occurrences: readonly Occurrence[];
  tasks: readonly Task[];
  today: string;
  timeZone: string;
}): UpcomingDay[] {
  const dates = itemDates(timeZone, today);
  const days = new Map<string, UpcomingDay>();
  const dayFor = (date: string): UpcomingDay => {
    let day = days.get(date);
    if (day === undefined) {
      day = { date, occurrences: [], tasks: [] };
      days.set(date, day);
    }
    return day;
  };
  for (const occurrence of occurrences) {
    const date = dates.timingDate(occurrence.timing);
    if (date !== undefined) dayFor(date).occurrences.push(occurrence);
  }
  for (const task of tasks) {
    const date = dates.taskDate(task);
    if (date !== undefined) dayFor(date).tasks.push(task);
  }
  const isAllDay = (occurrence: Occurrence): number => (occurrence.timing.kind === "allDay" ? 0 : 1);
  return [...days.values()]
    .sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0))
    .map((day) => ({ ...day, occurrences: day.occurrences.sort((a, b) => isAllDay(a) - isAllDay(b)) }));
}
