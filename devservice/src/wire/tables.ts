// The five synced tables and the columns that travel as cells, with what each column can hold.
// id, clock and body_text are stored by clients but never sent as cells, so they are absent here.

/** "?" marks a column that may be null; "json" holds JSON text and is never null. */
type ColumnType = "integer" | "integer?" | "text" | "text?" | "json";

const BASE_COLUMNS: Record<string, ColumnType> = {
  created_at: "integer", updated_at: "integer", deleted_at: "integer?", source: "text", external_id: "text?",
};

const OWN_COLUMNS: Record<SyncedTable, Record<string, ColumnType>> = {
  areas: { name: "text", color: "text", sort_key: "text" },
  events: {
    area_id: "text?", title: "text", location: "text?", all_day: "integer", start_at: "integer?", end_at: "integer?",
    start_date: "text?", end_date: "text?", tz: "text?", rrule: "text?", status: "text", reminders: "json",
    series_id: "text?", recurrence_id: "text?", split_from_id: "text?",
  },
  tasks: {
    area_id: "text?", title: "text", done_at: "integer?", due_date: "text?", due_at: "integer?", due_tz: "text?",
    sched_start_at: "integer?", sched_end_at: "integer?", sched_tz: "text?", rrule: "text?", repeat_from: "text",
    series_id: "text?", sort_key: "text", reminders: "json",
  },
  notes: { area_id: "text?", title: "text", pinned: "integer" },
  links: {
    area_id: "text?", from_type: "text", from_id: "text", to_type: "text", to_id: "text", kind: "text",
    recurrence_id: "text?",
  },
};

export const SYNCED_TABLES = ["areas", "events", "tasks", "notes", "links"] as const;
export type SyncedTable = (typeof SYNCED_TABLES)[number];

const COLUMN_TYPES = new Map<string, ReadonlyMap<string, ColumnType>>(
  SYNCED_TABLES.map((table) => [table, new Map(Object.entries({ ...BASE_COLUMNS, ...OWN_COLUMNS[table] }))]),
);

export function isSyncedTable(name: unknown): name is SyncedTable {
  return typeof name === "string" && COLUMN_TYPES.has(name);
}

export function isSyncedColumn(table: SyncedTable, column: string): boolean {
  return COLUMN_TYPES.get(table)?.has(column) ?? false;
}

export function syncedColumns(table: SyncedTable): readonly string[] {
  return [...(COLUMN_TYPES.get(table)?.keys() ?? [])];
}

/**
 * Why a client's column could not hold the value, or undefined when it can. Relaying such a cell
 * would make every other device's write of it fail.
 */
export function cellProblem(table: SyncedTable, column: string, value: unknown): string | undefined {
  const type = COLUMN_TYPES.get(table)?.get(column);
  if (type === undefined) return `unknown column ${column}`;
  if (value === null) return type.endsWith("?") ? undefined : `${column} needs a value`;
  if (type.startsWith("integer")) return typeof value === "number" && Number.isSafeInteger(value) ? undefined : `${column} must be a whole number`;
  if (type.startsWith("text")) return typeof value === "string" ? undefined : `${column} must be text`;
  if (typeof value === "string") {
    try {
      JSON.parse(value);
      return undefined;
    } catch {
      // Falls through to the refusal below.
    }
  }
  return `${column} must be JSON text`;
}
