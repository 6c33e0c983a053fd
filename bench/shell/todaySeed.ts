// The Today benchmarks' heavy data set moved from its fixed day to `today`, so the real program,
// which runs on the real clock, shows the same mix of overdue, due, done and scheduled work.
import type { Area, Event, Task, Timing } from "../../app/src/database/entities";
import { addDays, daysBetween, dateTimeToMs, msToDate, msToTime } from "../../app/src/recurrence/dates";
import { benchAreas, benchEvents, benchTasks, benchToday, benchZone } from "../today/fixture";

export { benchZone };

export function todaySeed(today: string): { areas: Area[]; events: Event[]; tasks: Task[] } {
  const days = daysBetween(benchToday, today);
  const moved = (ms: number) => dateTimeToMs(addDays(msToDate(ms, benchZone), days), msToTime(ms, benchZone), benchZone);
  const movedTiming = (timing: Timing): Timing =>
    timing.kind === "allDay"
      ? { ...timing, startDate: addDays(timing.startDate, days), endDate: addDays(timing.endDate, days) }
      : { ...timing, start: moved(timing.start), end: moved(timing.end) };
  const tasks = benchTasks().map((task) => ({
    ...task,
    ...(task.due && {
      due: task.due.kind === "date" ? { ...task.due, date: addDays(task.due.date, days) } : { ...task.due, at: moved(task.due.at) },
    }),
    ...(task.schedule && { schedule: { ...task.schedule, start: moved(task.schedule.start), end: moved(task.schedule.end) } }),
    ...(task.completedAt !== undefined && { completedAt: moved(task.completedAt) }),
  }));
  // A moved occurrence keeps the occurrence it replaces; only where it now stands moves.
  const events = benchEvents().map((event) => ({ ...event, timing: movedTiming(event.timing) }));
  return { areas: benchAreas(), events, tasks };
}
