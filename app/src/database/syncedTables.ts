import { getTableConfig, type SQLiteColumn, type SQLiteTable } from "drizzle-orm/sqlite-core";
import { areas, events, links, notes, tasks } from "./schema";

export type ColumnKind = "integer" | "text" | "json";

/** A column that travels as a cell. */
export interface ColumnSpec {
  name: string;
  kind: ColumnKind;
  isNullable: boolean;
  defaultValue: string | number | null;
}

export interface TableSpec {
  name: string;
  /** Every column of the table in declaration order, local-only ones included. */
  storedColumns: readonly string[];
  /** The cell columns, in the same order. */
  columns: readonly ColumnSpec[];
}

export type SyncedTableName = "areas" | "events" | "tasks" | "notes" | "links";

export const syncedTables: readonly SyncedTableName[] = ["areas", "events", "tasks", "notes", "links"];

/** Stored with the row but never carried as cells. */
export const localOnlyColumns: ReadonlySet<string> = new Set(["id", "clock", "body_text"]);

function columnKind(column: SQLiteColumn): ColumnKind {
  switch (column.columnType) {
    case "SQLiteInteger":
      return "integer";
    case "SQLiteTextJson":
      return "json";
    case "SQLiteText":
      return "text";
    default:
      throw new Error(`column ${column.name} has an unsupported type ${column.getSQLType()}`);
  }
}

function columnDefault(column: SQLiteColumn, kind: ColumnKind): string | number | null {
  if (!column.hasDefault || column.default === undefined) {
    if (column.notNull) throw new Error(`column ${column.name} is required and has no default`);
    return null;
  }
  const value: unknown = column.default;
  if (kind === "json") return JSON.stringify(value);
  if (typeof value === "string" || typeof value === "number") return value;
  throw new Error(`column ${column.name} has an unsupported default`);
}

/** Builds a table's metadata from its declaration; throws for a column a cell cannot carry. */
export function buildTableSpec(table: SQLiteTable): TableSpec {
  const config = getTableConfig(table);
  const columns: ColumnSpec[] = [];
  for (const column of config.columns) {
    if (localOnlyColumns.has(column.name)) continue;
    const kind = columnKind(column);
    columns.push({ name: column.name, kind, isNullable: !column.notNull, defaultValue: columnDefault(column, kind) });
  }
  return { name: config.name, storedColumns: config.columns.map((column) => column.name), columns };
}

const declarations: Record<SyncedTableName, SQLiteTable> = { areas, events, tasks, notes, links };

const specs = new Map<string, TableSpec>(syncedTables.map((name) => [name, buildTableSpec(declarations[name])]));

export function isSyncedTable(name: string): name is SyncedTableName {
  return specs.has(name);
}

export function tableSpec(name: string): TableSpec {
  const spec = specs.get(name);
  if (spec === undefined) throw new Error(`unknown table ${name}`);
  return spec;
}

/** The cell column of a synced table, or undefined for a local-only or absent column. */
export function columnSpec(table: string, column: string): ColumnSpec | undefined {
  return tableSpec(table).columns.find((spec) => spec.name === column);
}

/**
 * Why a column cannot hold a value, or undefined when it can: null in a column that needs a value,
 * anything but a whole number in an integer column, anything but text in a text column, and text
 * that is not JSON in a JSON column. A cell that fails here would fail or corrupt its row's write.
 */
export function cellProblem(column: ColumnSpec, value: unknown): string | undefined {
  if (value === null) return column.isNullable ? undefined : "null in a column that needs a value";
  switch (column.kind) {
    case "integer":
      return typeof value === "number" && Number.isSafeInteger(value) ? undefined : "not a whole number";
    case "text":
      return typeof value === "string" ? undefined : "not text";
    case "json":
      if (typeof value !== "string") return "not JSON text";
      try {
        JSON.parse(value);
        return undefined;
      } catch {
        return "not JSON text";
      }
  }
}
