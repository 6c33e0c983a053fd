// `Save`: how pages write items. Given whole entities it writes every column (creation); given the
// fields the caller changed it writes only their columns, so the write lands on the freshest stored
// row and a page's stale copy never reverts what another window or device changed meanwhile.
import type { Area, Event, Link, Note, Task } from "../database/entities";
import { areaToRow, eventToRow, linkToRow, noteToRow, taskToRow } from "../database/rowMapping";
import type { SyncedTableName } from "../database/syncedTables";
import type { SqlValue } from "../database/types";
import type { RowWrite } from "./writePath";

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
  /** The fields this save changed; only their columns are written. Absent: every field. */
  changed?: readonly EditableField<T>[];
}

export interface Save {
  areas(items: readonly Area[], options?: SaveOptions<Area>): Promise<void>;
  events(items: readonly Event[], options?: SaveOptions<Event>): Promise<void>;
  tasks(items: readonly Task[], options?: SaveOptions<Task>): Promise<void>;
  notes(items: readonly Note[], options?: SaveOptions<Note>): Promise<void>;
  links(items: readonly Link[], options?: SaveOptions<Link>): Promise<void>;
}

/** The write of the sync engine: one call, one transaction, one batch. */
export type WriteRows = (writes: readonly RowWrite[]) => Promise<void>;

function onlyColumns(row: Record<string, SqlValue>, columns: ReadonlySet<string>): Record<string, SqlValue> {
  const kept: Record<string, SqlValue> = { id: row["id"] ?? null };
  for (const column of columns) {
    if (Object.hasOwn(row, column)) kept[column] = row[column]!;
  }
  return kept;
}

function saveOperation<T>(
  table: SyncedTableName,
  toRow: (item: T) => Record<string, SqlValue>,
  columnsOf: FieldColumns<T>,
  write: WriteRows,
) {
  return (items: readonly T[], options: SaveOptions<T> = {}): Promise<void> => {
    const { changed } = options;
    const columns =
      changed === undefined
        ? undefined
        : new Set(changed.flatMap((field) => columnsOf[field as keyof FieldColumns<T>]));
    return write(
      items.map((item) => {
        const row = toRow(item);
        return { table, row: columns === undefined ? row : onlyColumns(row, columns) };
      }),
    );
  };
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
