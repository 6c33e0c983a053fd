// The five synced tables and the columns that travel as cells. id, clock and body_text are
// stored by clients but never sent as cells, so they are absent here.
const BASE_COLUMNS = ["created_at", "updated_at", "deleted_at", "source", "external_id"] as const;

const OWN_COLUMNS: Record<SyncedTable, readonly string[]> = {
  areas: ["name", "color", "sort_key"],
  events: [
    "area_id", "title", "location", "all_day", "start_at", "end_at", "start_date", "end_date", "tz",
    "rrule", "status", "reminders", "series_id", "recurrence_id", "split_from_id",
  ],
  tasks: [
    "area_id", "title", "done_at", "due_date", "due_at", "due_tz", "sched_start_at", "sched_end_at",
    "sched_tz", "rrule", "repeat_from", "series_id", "sort_key", "reminders",
  ],
  notes: ["area_id", "title", "pinned"],
  links: ["area_id", "from_type", "from_id", "to_type", "to_id", "kind", "recurrence_id"],
};

export const SYNCED_TABLES = ["areas", "events", "tasks", "notes", "links"] as const;
export type SyncedTable = (typeof SYNCED_TABLES)[number];

const COLUMN_SETS = new Map<string, ReadonlySet<string>>(
  SYNCED_TABLES.map((table) => [table, new Set([...BASE_COLUMNS, ...OWN_COLUMNS[table]])]),
);

export function isSyncedTable(name: unknown): name is SyncedTable {
  return typeof name === "string" && COLUMN_SETS.has(name);
}

export function isSyncedColumn(table: SyncedTable, column: string): boolean {
  return COLUMN_SETS.get(table)?.has(column) ?? false;
}

export function syncedColumns(table: SyncedTable): readonly string[] {
  return [...BASE_COLUMNS, ...OWN_COLUMNS[table]];
}
