import { msToDate } from "../recurrence/dates";
import { formatShortDate, formatTime, formatTimeRange } from "../recurrence/englishDates";
import type { QuickAddItem } from "./parseQuickAdd";

/** What a line will make, in a few words: "Task · Mar 11 · 9 AM · Repeats · #work". */
export function quickAddSummary(item: QuickAddItem, timeZone: string): string {
  const parts: string[] = [];
  if (item.kind === "note") {
    parts.push("Note");
  } else if (item.kind === "task") {
    parts.push("Task");
    const { due } = item;
    if (due?.kind === "date") parts.push(formatShortDate(due.date));
    if (due?.kind === "time") parts.push(formatShortDate(msToDate(due.at, due.timeZone)), formatTime(due.at, due.timeZone));
    if (item.recurrence !== undefined) parts.push("Repeats");
  } else {
    parts.push("Event");
    const { timing } = item;
    if (timing.kind === "allDay") parts.push(formatShortDate(timing.startDate), "All day");
    else parts.push(formatShortDate(msToDate(timing.start, timeZone)), formatTimeRange(timing.start, timing.end, timeZone));
    if (item.recurrence !== undefined) parts.push("Repeats");
  }
  if (item.areaName !== undefined) parts.push(`#${item.areaName}`);
  return parts.join(" · ");
}
