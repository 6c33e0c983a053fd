// What the day views show, derived in memory from whole live tables. Every function takes the zone
// it works in; none reads the machine's. A synced row whose dates or zone make no sense is left out
// of what needs them instead of breaking the page.
import type { Area, Event, Task, Timing } from "../database/entities";
import { addDays, dateTimeToMs, msToDate } from "../recurrence/dates";
import { expandSeries, timingBounds, type Occurrence, type TimeRange } from "../recurrence/expand";
import type { Selection } from "../ui/uiState";
import { areaColor } from "./areas";

export interface TimelineItem {
  key: string;
  kind: "event" | "task";
  title: string;
  color: string;
  start: number;
  end: number;
  isAllDay: boolean;
  isRecurring: boolean;
  isDone: boolean;
  task?: Task;
  selection: Selection;
}

export interface TodayBuckets {
  overdue: Task[];
  dueToday: Task[];
  doneToday: Task[];
}

/** The value, or nothing when a malformed date, instant or zone makes the computation throw. */
export function unlessMalformed<T>(compute: () => T): T | undefined {
  try {
    return compute();
  } catch {
    return undefined;
  }
}

export function dayBounds(date: string, zone: string): TimeRange {
  return dateRangeBounds(date, date, zone);
}

/** From 00:00 of the first date to 00:00 of the day after the last, half-open. */
export function dateRangeBounds(firstDate: string, lastDate: string, zone: string): TimeRange {
  return { start: dateTimeToMs(firstDate, "00:00", zone), end: dateTimeToMs(addDays(lastDate, 1), "00:00", zone) };
}

/** Half-open: touching ranges do not overlap. */
export function rangesOverlap(a: TimeRange, b: TimeRange): boolean {
  return a.start < b.end && a.end > b.start;
}

export function timingDate(timing: Timing, zone: string): string {
  return timing.kind === "allDay" ? timing.startDate : msToDate(timing.start, zone);
}

export function timingOverlapsDay(timing: Timing, date: string, zone: string): boolean {
  return unlessMalformed(() => rangesOverlap(timingBounds(timing, zone), dayBounds(date, zone))) ?? false;
}

/**
 * The day a task belongs to: its schedule's, else a date due's, else the day of a time due's instant in
 * the page zone (not the due's own zone).
 */
export function taskDate(task: Task, zone: string): string | undefined {
  if (task.schedule !== undefined) return unlessMalformed(() => msToDate(task.schedule!.start, zone));
  if (task.due?.kind === "date") return task.due.date;
  if (task.due?.kind === "time") return unlessMalformed(() => msToDate((task.due as { at: number }).at, zone));
  return undefined;
}

export function isNotDeleted(entity: { deletedAt?: number }): boolean {
  return entity.deletedAt === undefined;
}

export function isCompleted(task: Task): boolean {
  return task.completedAt !== undefined;
}

export function isScheduledOn(task: Task, date: string, zone: string): boolean {
  return task.schedule !== undefined && unlessMalformed(() => msToDate(task.schedule!.start, zone)) === date;
}

/** Where an instant lies against a day: before it, on it, or after it. */
function placeOf(ms: number, day: TimeRange): "before" | "on" | "after" {
  return ms < day.start ? "before" : ms < day.end ? "on" : "after";
}

/**
 * The buckets compare instants with today's bounds, computed once, instead of dating every task:
 * the same days as `taskDate` and `isScheduledOn`, at a fraction of the cost for large lists.
 */
export function todayBuckets({ tasks, today, timeZone }: { tasks: readonly Task[]; today: string; timeZone: string }): TodayBuckets {
  const buckets: TodayBuckets = { overdue: [], dueToday: [], doneToday: [] };
  const day = unlessMalformed(() => dayBounds(today, timeZone));
  if (day === undefined) return buckets;
  for (const task of tasks) {
    if (!isNotDeleted(task)) continue;
    const scheduled = task.schedule === undefined ? undefined : placeOf(task.schedule.start, day);
    if (scheduled === "on") continue;
    if (isCompleted(task)) {
      if (placeOf(task.completedAt!, day) === "on") buckets.doneToday.push(task);
      continue;
    }
    const due = task.due;
    const place =
      scheduled ?? (due === undefined ? undefined : due.kind === "date" ? (due.date < today ? "before" : due.date === today ? "on" : "after") : placeOf(due.at, day));
    if (place === "before") buckets.overdue.push(task);
    else if (place === "on") buckets.dueToday.push(task);
  }
  return buckets;
}

const noEvents: readonly Event[] = [];

/**
 * Per series, the exceptions filed under its id or the id it was split from: the only ones it can
 * take, so a series need not be matched against every exception of the table.
 */
export function seriesExceptions(events: readonly Event[]): (series: Event) => readonly Event[] {
  const bySeries = new Map<string, Event[]>();
  for (const event of events) {
    if (event.seriesId === undefined) continue;
    const filed = bySeries.get(event.seriesId);
    if (filed === undefined) bySeries.set(event.seriesId, [event]);
    else filed.push(event);
  }
  return (series) => {
    const own = bySeries.get(series.id) ?? noEvents;
    const splitFrom = series.splitFromId && series.splitFromId !== series.id ? bySeries.get(series.splitFromId) : undefined;
    return splitFrom === undefined ? own : [...own, ...splitFrom];
  };
}

/** Series by series in list order; exceptions whose series is not in the list give nothing. */
export function listOccurrences({
  events,
  range,
  timeZone,
}: {
  events: readonly Event[];
  range: TimeRange;
  timeZone: string;
}): Occurrence[] {
  const exceptionsOf = seriesExceptions(events);
  return events.flatMap((series) =>
    series.seriesId !== undefined ? [] : (unlessMalformed(() => expandSeries({ series, exceptions: exceptionsOf(series), range, timeZone })) ?? []),
  );
}

export function firstPerSeries(occurrences: readonly Occurrence[]): Occurrence[] {
  const seen = new Set<string>();
  return occurrences.filter((occurrence) => {
    if (seen.has(occurrence.seriesId)) return false;
    seen.add(occurrence.seriesId);
    return true;
  });
}

function colorOfArea(areaId: string | undefined, areasById: ReadonlyMap<string, Area>): string {
  return areaColor(areaId === undefined ? undefined : areasById.get(areaId)?.color);
}

/** A due's own day, read in the due's own zone, as an all-day span in the page zone. */
function dueDayBounds(task: Task, zone: string): TimeRange | undefined {
  const due = task.due;
  if (due === undefined) return undefined;
  return unlessMalformed(() => dayBounds(due.kind === "date" ? due.date : msToDate(due.at, due.timeZone), zone));
}

/** Event items in occurrence order, then task items in task order. */
export function toTimelineItems({
  occurrences,
  tasks,
  areas,
  timeZone,
  includeDueTasks,
}: {
  occurrences: readonly Occurrence[];
  tasks: readonly Task[];
  areas: readonly Area[];
  timeZone: string;
  includeDueTasks: boolean;
}): TimelineItem[] {
  const areasById = new Map(areas.map((area) => [area.id, area]));
  const items: TimelineItem[] = [];
  for (const occurrence of occurrences) {
    const bounds = unlessMalformed(() => timingBounds(occurrence.timing, timeZone));
    if (bounds === undefined) continue;
    const { event } = occurrence;
    items.push({
      key: `${occurrence.seriesId}|${occurrence.recurrenceId}`,
      kind: "event",
      title: event.title,
      color: colorOfArea(event.areaId, areasById),
      start: bounds.start,
      end: bounds.end,
      isAllDay: occurrence.timing.kind === "allDay",
      isRecurring: event.seriesId !== undefined || event.recurrence !== undefined,
      isDone: false,
      selection: { kind: "event", occurrence },
    });
  }
  for (const task of tasks) {
    if (!isNotDeleted(task)) continue;
    const scheduled = task.schedule;
    const bounds = scheduled !== undefined ? scheduled : includeDueTasks ? dueDayBounds(task, timeZone) : undefined;
    if (bounds === undefined) continue;
    items.push({
      key: `task|${task.id}`,
      kind: "task",
      title: task.title,
      color: colorOfArea(task.areaId, areasById),
      start: bounds.start,
      end: bounds.end,
      isAllDay: scheduled === undefined,
      isRecurring: task.recurrence !== undefined,
      isDone: isCompleted(task),
      task,
      selection: { kind: "task", taskId: task.id },
    });
  }
  return items;
}
