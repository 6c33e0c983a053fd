// Which reminders fire between two instants, derived afresh from the stored events and tasks, so
// edits, completions, cancellations and synced changes count at the next check.
import type { Event, Reminder, Task, Timing } from "../database/entities";
import { knownReminders } from "../database/rowMapping";
import { MS_PER_DAY } from "./civil";
import { addDays, dateTimeToMs, msToDate } from "./dates";
import { expandSeries } from "./expand";

export type KnownReminder = Exclude<Reminder, { kind: "opaque" }>;

/** What a reminder counts from: an instant with its zone, or a date. */
export type ReminderAnchor = { kind: "instant"; at: number; timeZone: string } | { kind: "date"; date: string };

export interface ReminderFire {
  key: string;
  itemType: "event" | "task";
  /** The series id for events, the task id for tasks. */
  itemId: string;
  /** Only for an occurrence of a series with rule text. */
  recurrenceId?: string;
  fireAt: number;
}

/** When a reminder fires; `zone` is the viewer's, which places a date anchor. */
export function reminderFireTime(reminder: KnownReminder, anchor: ReminderAnchor, zone: string): number {
  if (reminder.kind === "beforeStart") {
    const start = anchor.kind === "instant" ? anchor.at : dateTimeToMs(anchor.date, "00:00", zone);
    return start - reminder.minutes * 60_000;
  }
  const anchorDate = anchor.kind === "instant" ? msToDate(anchor.at, anchor.timeZone) : anchor.date;
  return dateTimeToMs(addDays(anchorDate, -reminder.daysBefore), reminder.time, anchor.kind === "instant" ? anchor.timeZone : zone);
}

/** How long before its start a reminder of these can fire: the look-back an expansion needs. */
export function reminderLookback(reminders: Iterable<KnownReminder>): number {
  let lead = 0;
  for (const reminder of reminders) {
    const reminderLead =
      reminder.kind === "beforeStart" ? reminder.minutes * 60_000 : (reminder.daysBefore + 2) * MS_PER_DAY;
    if (reminderLead > lead) lead = reminderLead;
  }
  return lead;
}

export function reminderKey(fire: Omit<ReminderFire, "key">): string {
  return [fire.itemType, fire.itemId, fire.recurrenceId ?? "", String(fire.fireAt)].join(":");
}

function anchorOfTiming(timing: Timing): ReminderAnchor {
  return timing.kind === "timed"
    ? { kind: "instant", at: timing.start, timeZone: timing.timeZone }
    : { kind: "date", date: timing.startDate };
}

interface FireWindow {
  now: number;
  until: number;
  zone: string;
}

/**
 * The fires of the reminders inside the window; a reminder whose time cannot be computed (malformed
 * synced values) gives none.
 */
function firesOf(
  reminders: readonly KnownReminder[],
  anchor: ReminderAnchor,
  { now, until, zone }: FireWindow,
  item: Omit<ReminderFire, "key" | "fireAt">,
  into: ReminderFire[],
): void {
  for (const reminder of reminders) {
    let fireAt: number;
    try {
      fireAt = reminderFireTime(reminder, anchor, zone);
    } catch (error) {
      if (error instanceof RangeError) continue;
      throw error;
    }
    if (!(fireAt >= now && fireAt < until)) continue;
    const fire = { ...item, fireAt };
    into.push({ key: reminderKey(fire), ...fire });
  }
}

function hasRuleText(series: Event): boolean {
  return typeof series.recurrence === "string" && series.recurrence !== "";
}

function eventFires(series: Event, exceptions: readonly Event[], window: FireWindow, into: ReminderFire[]) {
  const { now, until, zone } = window;
  const seriesReminders = knownReminders(series.reminders);
  let lookback = reminderLookback(seriesReminders);
  let anyReminder = seriesReminders.length > 0;
  for (const exception of exceptions) {
    const own = knownReminders(exception.reminders);
    anyReminder ||= own.length > 0;
    lookback = Math.max(lookback, reminderLookback(own));
  }
  if (!anyReminder) return;
  let occurrences;
  try {
    occurrences = expandSeries({ series, exceptions, range: { start: now - MS_PER_DAY, end: until + lookback }, timeZone: zone });
  } catch (error) {
    // A series whose stored values cannot be placed gives no reminders; the others still do.
    if (error instanceof RangeError) return;
    throw error;
  }
  const repeats = hasRuleText(series);
  for (const occurrence of occurrences) {
    const reminders = occurrence.event === series ? seriesReminders : knownReminders(occurrence.event.reminders);
    const item = repeats
      ? { itemType: "event" as const, itemId: series.id, recurrenceId: occurrence.recurrenceId }
      : { itemType: "event" as const, itemId: series.id };
    firesOf(reminders, anchorOfTiming(occurrence.timing), window, item, into);
  }
}

function taskFires(task: Task, window: FireWindow, into: ReminderFire[]) {
  if (task.deletedAt !== undefined || task.completedAt !== undefined || task.due === undefined) return;
  const anchor: ReminderAnchor =
    task.due.kind === "time"
      ? { kind: "instant", at: task.due.at, timeZone: task.due.timeZone }
      : { kind: "date", date: task.due.date };
  firesOf(knownReminders(task.reminders), anchor, window, { itemType: "task", itemId: task.id }, into);
}

/** Exceptions keyed by the series they name, and by the series they may have been split from. */
function exceptionsBySeries(exceptions: readonly Event[]): Map<string, Event[]> {
  const bySeries = new Map<string, Event[]>();
  for (const exception of exceptions) {
    if (exception.seriesId === undefined) continue;
    let list = bySeries.get(exception.seriesId);
    if (list === undefined) bySeries.set(exception.seriesId, (list = []));
    list.push(exception);
  }
  return bySeries;
}

/** The reminders that fire from `now` (inclusive) to `until` (exclusive), by time and then key. */
export function reminderSchedule({
  events,
  exceptions,
  tasks,
  now,
  until,
  timeZone,
}: {
  events: readonly Event[];
  exceptions: readonly Event[];
  tasks: readonly Task[];
  now: number;
  until: number;
  timeZone: string;
}): ReminderFire[] {
  const fires: ReminderFire[] = [];
  const window: FireWindow = { now, until, zone: timeZone };
  const bySeries = exceptionsBySeries(exceptions);
  for (const series of events) {
    const own = bySeries.get(series.id) ?? [];
    const inherited = series.splitFromId === undefined ? [] : (bySeries.get(series.splitFromId) ?? []);
    eventFires(series, inherited.length === 0 ? own : [...own, ...inherited], window, fires);
  }
  for (const task of tasks) taskFires(task, window, fires);
  return fires.sort((a, b) => a.fireAt - b.fireAt || a.key.localeCompare(b.key));
}
