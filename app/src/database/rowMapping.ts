import {
  enumCell,
  flagCell,
  numberCell,
  numberOrZero,
  textCell,
  textOrEmpty,
  toFlag,
  type CellRow,
  type RowValues,
} from "./cells";
import {
  eventStatuses,
  linkEndTypes,
  linkKinds,
  repeatFromValues,
  type Area,
  type BaseEntity,
  type Due,
  type Event,
  type Link,
  type Note,
  type Reminder,
  type Schedule,
  type Task,
  type Timing,
} from "./entities";

// Entity → row never writes `clock` (the write path owns it) nor notes' `body_text`.

/** Rows without a creation time (for example assembled from partial cell changes) are not items. */
export function rowExists(row: CellRow): boolean {
  return numberOrZero(row, "created_at") > 0;
}

export function rowToBase(row: CellRow): BaseEntity | undefined {
  if (!rowExists(row)) return undefined;
  const base: BaseEntity = {
    id: textOrEmpty(row, "id"),
    createdAt: numberOrZero(row, "created_at"),
    updatedAt: numberOrZero(row, "updated_at"),
    source: textOrEmpty(row, "source"),
  };
  const deletedAt = numberCell(row, "deleted_at");
  if (deletedAt !== undefined) base.deletedAt = deletedAt;
  const externalId = textCell(row, "external_id");
  if (externalId !== undefined) base.externalId = externalId;
  return base;
}

export function baseToRow(entity: BaseEntity): RowValues {
  return {
    id: entity.id,
    created_at: entity.createdAt,
    updated_at: entity.updatedAt,
    deleted_at: entity.deletedAt ?? null,
    source: entity.source,
    external_id: entity.externalId ?? null,
  };
}

/** Sets the optional fields that are present; absent ones stay off the object. */
function withOptional<T extends object>(entity: T, optional: Record<string, string | number | undefined>): T {
  // A plain loop: this runs for every row of every table read, where an entries array per row shows.
  for (const key in optional) {
    const value = optional[key];
    if (value !== undefined) (entity as Record<string, unknown>)[key] = value;
  }
  return entity;
}

export function timingToColumns(timing: Timing): RowValues {
  if (timing.kind === "allDay") {
    return { all_day: 1, start_date: timing.startDate, end_date: timing.endDate, start_at: null, end_at: null, tz: null };
  }
  return { all_day: 0, start_at: timing.start, end_at: timing.end, tz: timing.timeZone, start_date: null, end_date: null };
}

export function columnsToTiming(row: CellRow): Timing {
  if (flagCell(row, "all_day")) {
    return { kind: "allDay", startDate: textOrEmpty(row, "start_date"), endDate: textOrEmpty(row, "end_date") };
  }
  return {
    kind: "timed",
    start: numberOrZero(row, "start_at"),
    end: numberOrZero(row, "end_at"),
    timeZone: textOrEmpty(row, "tz"),
  };
}

export function dueToColumns(due: Due | undefined): RowValues {
  if (due === undefined) return { due_date: null, due_at: null, due_tz: null };
  if (due.kind === "date") return { due_date: due.date, due_at: null, due_tz: null };
  return { due_date: null, due_at: due.at, due_tz: due.timeZone };
}

export function columnsToDue(row: CellRow): Due | undefined {
  const at = numberCell(row, "due_at");
  const timeZone = textCell(row, "due_tz");
  if (at !== undefined && timeZone !== undefined) return { kind: "time", at, timeZone };
  const date = textCell(row, "due_date");
  return date === undefined ? undefined : { kind: "date", date };
}

export function scheduleToColumns(schedule: Schedule | undefined): RowValues {
  return {
    sched_start_at: schedule?.start ?? null,
    sched_end_at: schedule?.end ?? null,
    sched_tz: schedule?.timeZone ?? null,
  };
}

export function columnsToSchedule(row: CellRow): Schedule | undefined {
  const start = numberCell(row, "sched_start_at");
  const end = numberCell(row, "sched_end_at");
  const timeZone = textCell(row, "sched_tz");
  if (start === undefined || end === undefined || timeZone === undefined) return undefined;
  return { start, end, timeZone };
}

export function isKnownReminder(entry: unknown): entry is Exclude<Reminder, { kind: "opaque" }> {
  if (typeof entry !== "object" || entry === null || Array.isArray(entry)) return false;
  const fields = entry as Record<string, unknown>;
  if (fields.kind === "beforeStart") return typeof fields.minutes === "number";
  if (fields.kind === "atTime") return typeof fields.time === "string" && typeof fields.daysBefore === "number";
  return false;
}

/** The reminders that can fire; opaque entries are carried but never fire. */
export function knownReminders(reminders: readonly Reminder[]): Exclude<Reminder, { kind: "opaque" }>[] {
  return reminders.filter(isKnownReminder);
}

export function readReminders(row: CellRow): Reminder[] {
  let stored: unknown;
  try {
    stored = JSON.parse(textOrEmpty(row, "reminders"));
  } catch {
    return [];
  }
  if (!Array.isArray(stored)) return [];
  return stored.map((entry: unknown): Reminder => {
    if (isKnownReminder(entry)) return entry;
    // JSON.stringify of a value parsed from JSON always gives text.
    return { kind: "opaque", json: JSON.stringify(entry) };
  });
}

export function writeReminders(reminders: readonly Reminder[]): string {
  return JSON.stringify(
    reminders.map((entry): unknown => (entry.kind === "opaque" ? (JSON.parse(entry.json) as unknown) : entry)),
  );
}

export function areaToRow(area: Area): RowValues {
  return { ...baseToRow(area), name: area.name, color: area.color, sort_key: area.sortKey };
}

export function rowToArea(row: CellRow): Area | undefined {
  const base = rowToBase(row);
  if (base === undefined) return undefined;
  return {
    ...base,
    name: textOrEmpty(row, "name"),
    color: textOrEmpty(row, "color"),
    sortKey: textOrEmpty(row, "sort_key"),
  };
}

export function eventToRow(event: Event): RowValues {
  return {
    ...baseToRow(event),
    area_id: event.areaId ?? null,
    title: event.title,
    location: event.location ?? null,
    ...timingToColumns(event.timing),
    rrule: event.recurrence ?? null,
    status: event.status,
    reminders: writeReminders(event.reminders),
    series_id: event.seriesId ?? null,
    recurrence_id: event.recurrenceId ?? null,
    split_from_id: event.splitFromId ?? null,
  };
}

export function rowToEvent(row: CellRow): Event | undefined {
  const base = rowToBase(row);
  if (base === undefined) return undefined;
  const event: Event = {
    ...base,
    title: textOrEmpty(row, "title"),
    timing: columnsToTiming(row),
    status: enumCell(row, "status", eventStatuses, "confirmed"),
    reminders: readReminders(row),
  };
  return withOptional(event, {
    areaId: textCell(row, "area_id"),
    location: textCell(row, "location"),
    recurrence: textCell(row, "rrule"),
    seriesId: textCell(row, "series_id"),
    recurrenceId: textCell(row, "recurrence_id"),
    splitFromId: textCell(row, "split_from_id"),
  });
}

export function taskToRow(task: Task): RowValues {
  return {
    ...baseToRow(task),
    area_id: task.areaId ?? null,
    title: task.title,
    done_at: task.completedAt ?? null,
    ...dueToColumns(task.due),
    ...scheduleToColumns(task.schedule),
    rrule: task.recurrence ?? null,
    repeat_from: task.repeatFrom,
    series_id: task.seriesId ?? null,
    sort_key: task.sortKey,
    reminders: writeReminders(task.reminders),
  };
}

export function rowToTask(row: CellRow): Task | undefined {
  const base = rowToBase(row);
  if (base === undefined) return undefined;
  const task: Task = {
    ...base,
    title: textOrEmpty(row, "title"),
    repeatFrom: enumCell(row, "repeat_from", repeatFromValues, "due"),
    sortKey: textOrEmpty(row, "sort_key"),
    reminders: readReminders(row),
  };
  const due = columnsToDue(row);
  if (due !== undefined) task.due = due;
  const schedule = columnsToSchedule(row);
  if (schedule !== undefined) task.schedule = schedule;
  return withOptional(task, {
    areaId: textCell(row, "area_id"),
    completedAt: numberCell(row, "done_at"),
    recurrence: textCell(row, "rrule"),
    seriesId: textCell(row, "series_id"),
  });
}

export function noteToRow(note: Note): RowValues {
  return { ...baseToRow(note), area_id: note.areaId ?? null, title: note.title, pinned: toFlag(note.isPinned) };
}

export function rowToNote(row: CellRow): Note | undefined {
  const base = rowToBase(row);
  if (base === undefined) return undefined;
  const note: Note = { ...base, title: textOrEmpty(row, "title"), isPinned: flagCell(row, "pinned") };
  return withOptional(note, { areaId: textCell(row, "area_id") });
}

export function linkToRow(link: Link): RowValues {
  return {
    ...baseToRow(link),
    area_id: link.areaId ?? null,
    from_type: link.from.type,
    from_id: link.from.id,
    to_type: link.to.type,
    to_id: link.to.id,
    kind: link.kind,
    recurrence_id: link.recurrenceId ?? null,
  };
}

export function rowToLink(row: CellRow): Link | undefined {
  const base = rowToBase(row);
  if (base === undefined) return undefined;
  const link: Link = {
    ...base,
    from: { type: enumCell(row, "from_type", linkEndTypes, "note"), id: textOrEmpty(row, "from_id") },
    to: { type: enumCell(row, "to_type", linkEndTypes, "note"), id: textOrEmpty(row, "to_id") },
    kind: enumCell(row, "kind", linkKinds, "attached"),
  };
  return withOptional(link, { areaId: textCell(row, "area_id"), recurrenceId: textCell(row, "recurrence_id") });
}
