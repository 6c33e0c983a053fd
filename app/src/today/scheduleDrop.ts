import type { Task } from "../database/entities";
import { minuteAtOffset } from "../calendar/gridGeometry";
import type { Save } from "../sync/save";
import { dayBounds } from "../tasks/dayView";
import { scheduleTask } from "../tasks/timelineActions";

/** The start a drop at this offset of a day column means; minute 1440 is 00:00 of the next day. */
export function dropStart({ date, offsetPx, timeZone }: { date: string; offsetPx: number; timeZone: string }): number {
  return dayBounds(date, timeZone).start + minuteAtOffset(offsetPx) * 60_000;
}

/** A task dropped on the timetable is scheduled there for an hour. */
export function scheduleDroppedTask({
  task,
  date,
  offsetPx,
  timeZone,
  save,
}: {
  task: Task;
  date: string;
  offsetPx: number;
  timeZone: string;
  save: Save;
}): Promise<void> {
  return scheduleTask({ task, start: dropStart({ date, offsetPx, timeZone }), timeZone, save });
}
