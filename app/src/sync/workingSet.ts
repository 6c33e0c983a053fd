// The rows one write or one server message touches: read once, changed in memory, written back.
import { rowExists } from "../database/rowMapping";
import { deleteRowSql, selectRowsSql, upsertRowSql } from "../database/rowSql";
import { columnSpec, tableSpec, type SyncedTableName } from "../database/syncedTables";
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
  const values: Record<string, SqlValue> = { ...stored };
  const clock = readClock(values);
  delete values["clock"];
  return { table, id, values, clock };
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

export function workingRowExists(row: WorkingRow): boolean {
  return rowExists(row.values);
}

/**
 * Last writer wins for one cell. Gives the changed row, or undefined when the cell is not applied:
 * a column that is not a cell of the table, or a stored clock at least as new. Mutates `row`.
 */
export function applyCell(row: WorkingRow | undefined, cell: CellChange): WorkingRow | undefined {
  if (columnSpec(cell.table, cell.column) === undefined) return undefined;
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

export async function upsertRow(tx: TransactionView, row: WorkingRow): Promise<void> {
  const { sql, params } = upsertRowSql(row.table, { ...row.values, id: row.id, clock: writeClock(row.clock) });
  await tx.exec(sql, params);
}

export async function deleteRow(tx: TransactionView, table: SyncedTableName, id: string): Promise<void> {
  const { sql, params } = deleteRowSql(table, id);
  await tx.exec(sql, params);
}
