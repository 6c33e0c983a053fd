// The rows one write or one server message touches: read once, changed in memory, written back.
import { rowExists } from "../database/rowMapping";
import { deleteRowSql, selectRowsSql, upsertRowSql } from "../database/rowSql";
import { syncedTables, tableSpec, type SyncedTableName } from "../database/syncedTables";
import type { SqlValue, TransactionView } from "../database/types";
import { compareHlc } from "./hlc";
import type { CellValue } from "./messages";
import { readClock, writeClock, type RowClock } from "./rowClock";

export interface WorkingRow {
  table: SyncedTableName;
  id: string;
  /** Every stored column as read (or the defaults of a new row); `clock` is kept apart. */
  values: Record<string, SqlValue>;
  clock: RowClock;
}

export type WorkingSet = Map<string, WorkingRow>;

/** Anything that sets one cell: a remote change, an adjusted or current cell, a local change. */
export interface CellChange {
  table: SyncedTableName;
  rowId: string;
  column: string;
  value: CellValue;
  hlc: string;
}

export interface RowRef {
  table: SyncedTableName;
  rowId: string;
}

export function rowKey(table: string, id: string): string {
  return `${table}:${id}`;
}

// Far below every engine's limit on bound parameters.
const idsPerSelect = 500;

function toWorkingRow(table: SyncedTableName, id: string, stored: Record<string, SqlValue>): WorkingRow {
  // Copied key by key rather than deleting `clock`, which would slow every later use of the object.
  const values: Record<string, SqlValue> = {};
  for (const column in stored) {
    if (column !== "clock") values[column] = stored[column]!;
  }
  return { table, id, values, clock: readClock(stored) };
}

/** Reads the stored rows of the given references into a working set keyed by `rowKey`. */
export async function loadRows(tx: TransactionView, refs: Iterable<RowRef>): Promise<WorkingSet> {
  const idsByTable = new Map<SyncedTableName, Set<string>>();
  for (const { table, rowId } of refs) {
    let ids = idsByTable.get(table);
    if (ids === undefined) idsByTable.set(table, (ids = new Set()));
    ids.add(rowId);
  }
  const working: WorkingSet = new Map();
  for (const [table, idSet] of idsByTable) {
    const ids = [...idSet];
    for (let start = 0; start < ids.length; start += idsPerSelect) {
      const { sql, params } = selectRowsSql(table, ids.slice(start, start + idsPerSelect));
      for (const stored of await tx.query(sql, params)) {
        const id = stored["id"];
        if (typeof id === "string") working.set(rowKey(table, id), toWorkingRow(table, id, stored));
      }
    }
  }
  return working;
}

/** Every cell column at its default, the id, and an empty clock. */
export function defaultRow(table: SyncedTableName, id: string): WorkingRow {
  const values: Record<string, SqlValue> = { id };
  for (const column of tableSpec(table).columns) values[column.name] = column.defaultValue;
  return { table, id, values, clock: new Map() };
}

// One lookup a cell instead of a scan of the table's columns: a message may carry thousands.
const cellColumns = new Map(
  syncedTables.map((table) => [table, new Set(tableSpec(table).columns.map((column) => column.name))]),
);

function isCellColumn(table: SyncedTableName, column: string): boolean {
  return cellColumns.get(table)?.has(column) ?? false;
}

export function workingRowExists(row: WorkingRow): boolean {
  return rowExists(row.values);
}

/**
 * Last writer wins for one cell. Gives the changed row, or undefined when the cell is not applied:
 * a column that is not a cell of the table, or a stored clock at least as new. Mutates `row`.
 */
export function applyCell(row: WorkingRow | undefined, cell: CellChange): WorkingRow | undefined {
  if (!isCellColumn(cell.table, cell.column)) return undefined;
  const target = row ?? defaultRow(cell.table, cell.rowId);
  const current = target.clock.get(cell.column);
  if (current !== undefined && compareHlc(cell.hlc, current) <= 0) return undefined;
  target.values[cell.column] = cell.value;
  target.clock.set(cell.column, cell.hlc);
  return target;
}

/**
 * Applies the cells in order. Gives the touched rows that exist, in order of first touch; touched
 * rows that do not exist (cells of a row never created) leave the working set.
 */
export function applyCells(working: WorkingSet, cells: Iterable<CellChange>): WorkingRow[] {
  const touched = new Set<string>();
  for (const cell of cells) {
    const key = rowKey(cell.table, cell.rowId);
    const applied = applyCell(working.get(key), cell);
    if (applied === undefined) continue;
    working.set(key, applied);
    touched.add(key);
  }
  const existing: WorkingRow[] = [];
  for (const key of touched) {
    const row = working.get(key)!;
    if (workingRowExists(row)) existing.push(row);
    else working.delete(key);
  }
  return existing;
}

function storedValues(row: WorkingRow): Record<string, SqlValue> {
  return { ...row.values, id: row.id, clock: writeClock(row.clock) };
}

export async function upsertRow(tx: TransactionView, row: WorkingRow): Promise<void> {
  const { sql, params } = upsertRowSql(row.table, storedValues(row));
  await tx.exec(sql, params, [row.id]);
}

// Under the oldest engines' limit of 999 bound parameters a statement.
const parametersPerStatement = 900;

interface UpsertGroup {
  table: SyncedTableName;
  columns: string[];
  rows: WorkingRow[];
}

/** The stored columns a row has values for; `id` and `clock` always. */
function writtenColumns(row: WorkingRow): string[] {
  return tableSpec(row.table).storedColumns.filter(
    (column) => column === "id" || column === "clock" || Object.hasOwn(row.values, column),
  );
}

/**
 * Writes many rows as few multi-row upserts, grouped by table and column set: the same rows as
 * `upsertRow` one by one, at a fraction of the statements (each one a round trip on the desktop).
 */
export async function upsertRows(tx: TransactionView, rows: readonly WorkingRow[]): Promise<void> {
  const groups = new Map<string, UpsertGroup>();
  for (const row of rows) {
    const columns = writtenColumns(row);
    const key = `${row.table}:${columns.join(",")}`;
    let group = groups.get(key);
    if (group === undefined) groups.set(key, (group = { table: row.table, columns, rows: [] }));
    group.rows.push(row);
  }
  for (const { table, columns, rows: group } of groups.values()) {
    const perStatement = Math.max(1, Math.floor(parametersPerStatement / columns.length));
    const tuple = `(${columns.map(() => "?").join(", ")})`;
    const updates = columns.filter((column) => column !== "id").map((column) => `${column} = excluded.${column}`);
    for (let start = 0; start < group.length; start += perStatement) {
      const chunk = group.slice(start, start + perStatement);
      const params: SqlValue[] = [];
      for (const row of chunk) {
        for (const column of columns) {
          if (column === "id") params.push(row.id);
          else if (column === "clock") params.push(writeClock(row.clock));
          else params.push(row.values[column] ?? null);
        }
      }
      const sql =
        `INSERT INTO ${tableSpec(table).name} (${columns.join(", ")}) VALUES ${chunk.map(() => tuple).join(", ")}` +
        ` ON CONFLICT(id) DO UPDATE SET ${updates.join(", ")}`;
      await tx.exec(
        sql,
        params,
        chunk.map((row) => row.id),
      );
    }
  }
}

export async function deleteRow(tx: TransactionView, table: SyncedTableName, id: string): Promise<void> {
  const { sql, params } = deleteRowSql(table, id);
  await tx.exec(sql, params, [id]);
}
