// `Save`: how pages write items. Given whole entities it writes every column (creation); given the
// fields the caller changed it writes only their columns, so the write lands on the freshest stored
// row and a page's stale copy never reverts what another window or device changed meanwhile. One
// call is one transaction, and each item of it says how it is written.
import type { Area, Event, Link, Note, Task } from "../database/entities";
import { areaToRow, eventToRow, linkToRow, noteToRow, taskToRow } from "../database/rowMapping";
import type { SyncedTableName } from "../database/syncedTables";
import type { SqlValue } from "../database/types";
import { onlyColumns, type RowWrite } from "./writePath";

type FieldColumns<T> = { readonly [Field in Exclude<keyof T, "id">]-?: readonly string[] };

const baseColumns = {
  createdAt: ["created_at"],
  updatedAt: ["updated_at"],
  deletedAt: ["deleted_at"],
  source: ["source"],
  externalId: ["external_id"],
} as const;

/** Which columns each entity field is stored in. */
export const fieldColumns: {
  areas: FieldColumns<Area>;
  events: FieldColumns<Event>;
  tasks: FieldColumns<Task>;
  notes: FieldColumns<Note>;
  links: FieldColumns<Link>;
} = {
  areas: { ...baseColumns, name: ["name"], color: ["color"], sortKey: ["sort_key"] },
  events: {
    ...baseColumns,
    areaId: ["area_id"],
    title: ["title"],
    location: ["location"],
    timing: ["all_day", "start_at", "end_at", "start_date", "end_date", "tz"],
    recurrence: ["rrule"],
    seriesId: ["series_id"],
    recurrenceId: ["recurrence_id"],
    splitFromId: ["split_from_id"],
    status: ["status"],
    reminders: ["reminders"],
  },
  tasks: {
    ...baseColumns,
    areaId: ["area_id"],
    title: ["title"],
    completedAt: ["done_at"],
    due: ["due_date", "due_at", "due_tz"],
    schedule: ["sched_start_at", "sched_end_at", "sched_tz"],
    recurrence: ["rrule"],
    repeatFrom: ["repeat_from"],
    seriesId: ["series_id"],
    sortKey: ["sort_key"],
    reminders: ["reminders"],
  },
  notes: { ...baseColumns, areaId: ["area_id"], title: ["title"], isPinned: ["pinned"] },
  links: {
    ...baseColumns,
    areaId: ["area_id"],
    from: ["from_type", "from_id"],
    to: ["to_type", "to_id"],
    kind: ["kind"],
    recurrenceId: ["recurrence_id"],
  },
};

export type EditableField<T> = Exclude<keyof T, "id">;

export interface SaveOptions<T> {
  /** For the plain entities of the call: the fields changed, so they are written as edits. */
  changed?: readonly EditableField<T>[];
}

/** An edit of a stored item: only the changed fields are written; a vanished item fails the call. */
export interface EditEntry<T> {
  edit: T;
  changed: readonly EditableField<T>[];
}

/**
 * An item under an id every device derives alike (an exception, a next task): created whole when
 * absent; when stored, only `whenStored` is written (an empty list leaves it as it is).
 */
export interface DerivedEntry<T> {
  derived: T;
  whenStored: readonly EditableField<T>[];
}

/** One item of a save: a plain entity is written whole (a new item, or every field of a stored one). */
export type SaveEntry<T> = T | EditEntry<T> | DerivedEntry<T>;

export interface Save {
  areas(items: readonly SaveEntry<Area>[], options?: SaveOptions<Area>): Promise<void>;
  events(items: readonly SaveEntry<Event>[], options?: SaveOptions<Event>): Promise<void>;
  tasks(items: readonly SaveEntry<Task>[], options?: SaveOptions<Task>): Promise<void>;
  notes(items: readonly SaveEntry<Note>[], options?: SaveOptions<Note>): Promise<void>;
  links(items: readonly SaveEntry<Link>[], options?: SaveOptions<Link>): Promise<void>;
}

/** The write of the sync engine: one call, one transaction, one batch. */
export type WriteRows = (writes: readonly RowWrite[]) => Promise<void>;

export function isEditEntry<T>(entry: SaveEntry<T>): entry is EditEntry<T> {
  return typeof entry === "object" && entry !== null && Object.hasOwn(entry, "edit");
}

export function isDerivedEntry<T>(entry: SaveEntry<T>): entry is DerivedEntry<T> {
  return typeof entry === "object" && entry !== null && Object.hasOwn(entry, "derived");
}

/** The item an entry saves. */
export function entryItem<T>(entry: SaveEntry<T>): T {
  if (isEditEntry(entry)) return entry.edit;
  if (isDerivedEntry(entry)) return entry.derived;
  return entry;
}

function saveOperation<T>(
  table: SyncedTableName,
  toRow: (item: T) => Record<string, SqlValue>,
  columnsOf: FieldColumns<T>,
  write: WriteRows,
) {
  const columnsOfFields = (fields: readonly EditableField<T>[]) =>
    fields.flatMap((field) => columnsOf[field as keyof FieldColumns<T>]);
  const toWrite = (entry: SaveEntry<T>, changed: readonly EditableField<T>[] | undefined): RowWrite => {
    if (isEditEntry(entry)) {
      return { table, kind: "edit", row: onlyColumns(toRow(entry.edit), columnsOfFields(entry.changed)) };
    }
    if (isDerivedEntry(entry)) {
      return { table, kind: "derived", row: toRow(entry.derived), whenStored: columnsOfFields(entry.whenStored) };
    }
    if (changed !== undefined) return { table, kind: "edit", row: onlyColumns(toRow(entry), columnsOfFields(changed)) };
    return { table, row: toRow(entry) };
  };
  return (items: readonly SaveEntry<T>[], options: SaveOptions<T> = {}): Promise<void> =>
    write(items.map((entry) => toWrite(entry, options.changed)));
}

export function createSave(write: WriteRows): Save {
  return {
    areas: saveOperation("areas", areaToRow, fieldColumns.areas, write),
    events: saveOperation("events", eventToRow, fieldColumns.events, write),
    tasks: saveOperation("tasks", taskToRow, fieldColumns.tasks, write),
    notes: saveOperation("notes", noteToRow, fieldColumns.notes, write),
    links: saveOperation("links", linkToRow, fieldColumns.links, write),
  };
}
