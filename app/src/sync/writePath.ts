// The one path of local writes: every synced column that differs from the stored row becomes a
// change with a clock of its own; row, outbox and device clock are written in one transaction.
import { v4 as uuidv4 } from "uuid";
import { rowExists } from "../database/rowMapping";
import { tableSpec, type SyncedTableName } from "../database/syncedTables";
import type { DatabaseAdapter, SqlValue, TransactionView } from "../database/types";
import { compareHlc, tickHlc } from "./hlc";
import type { CellValue, Change } from "./messages";
import { enqueueChanges } from "./outbox";
import { readSyncValue, writeSyncValue } from "./syncState";
import { applyCells, loadRows, rowKey, upsertRows, type WorkingRow } from "./workingSet";

/** A row as the mappers make it; a column left out keeps its stored value. */
export type WrittenRow = Readonly<Record<string, SqlValue | undefined>>;

/**
 * How one row is written:
 * - "whole" (the default): a new row is created from it, a stored one takes every column given;
 * - "edit": the row holds only the columns the user changed, laid on the freshest stored row; a row
 *   that is no longer stored fails the whole call;
 * - "derived": a row whose id every device derives alike. Absent, it is created whole; stored, only
 *   `whenStored` columns are written (none: it is left as it is), so a copy built from a page's list
 *   never reverts what another window or device wrote to it.
 */
export type RowWrite =
  | { table: SyncedTableName; row: WrittenRow; kind?: "whole" | "edit" }
  | { table: SyncedTableName; row: WrittenRow; kind: "derived"; whenStored: readonly string[] };

export interface CellDiff {
  table: SyncedTableName;
  rowId: string;
  column: string;
  value: CellValue;
}

/** Who writes: the device and the signed-in user; clock and id sources can be replaced in tests. */
export interface WriterIdentity {
  deviceId: string;
  actor: string;
}

export interface WriteRowsInput extends WriterIdentity {
  tx: TransactionView;
  writes: readonly RowWrite[];
  now: number;
  newId: () => string;
}

/** The cells of `after` that differ from `before` (the stored or working row, or none for a new row). */
export function diffRow({
  table,
  before,
  after,
}: {
  table: SyncedTableName;
  before: WorkingRow | undefined;
  after: WrittenRow;
}): CellDiff[] {
  if (before === undefined && !rowExists(after)) throw new Error(`a new ${table} row needs created_at`);
  const rowId = after["id"] as string;
  const diffs: CellDiff[] = [];
  for (const column of tableSpec(table).columns) {
    const value = after[column.name];
    if (value === undefined || value instanceof Uint8Array) continue;
    const old = before === undefined ? column.defaultValue : (before.values[column.name] ?? null);
    const isNewRowCreation = before === undefined && column.name === "created_at";
    if (isNewRowCreation || value !== old) diffs.push({ table, rowId, column: column.name, value });
  }
  return diffs;
}

/**
 * A cell set with a clock from far in this device's future (a peer's badly set clock) cannot be
 * overwritten here until this device's time catches up: a change with an older clock would be
 * queued and sent, yet never win anywhere. Refusing says so instead of pretending it was saved.
 */
function requireNewerClock(diff: CellDiff, stored: string | undefined, issued: string): void {
  if (stored === undefined || compareHlc(issued, stored) > 0) return;
  throw new Error(
    `cannot change ${diff.column} of ${diff.table} row ${diff.rowId}: it was set with a clock (${stored}) ` +
      "ahead of any this device can issue now",
  );
}

/** The id and the given columns of a row, those it has. */
export function onlyColumns(row: WrittenRow, columns: Iterable<string>): WrittenRow {
  const kept: Record<string, SqlValue | undefined> = { id: row["id"] };
  for (const column of columns) {
    if (Object.hasOwn(row, column)) kept[column] = row[column];
  }
  return kept;
}

/** The row to diff for one write, given what the working set holds of it. */
function effectiveRow(write: RowWrite, before: WorkingRow | undefined): WrittenRow {
  if (write.kind === "edit" && before === undefined) {
    throw new Error(`the ${write.table} row ${String(write.row["id"])} to edit is no longer stored`);
  }
  if (write.kind === "derived" && before !== undefined) return onlyColumns(write.row, write.whenStored);
  return write.row;
}

export async function writeRows({ tx, writes, deviceId, actor, now, newId }: WriteRowsInput): Promise<Change[]> {
  if (writes.some((write) => typeof write.row["id"] !== "string")) throw new Error("a written row needs an id");
  const working = await loadRows(
    tx,
    writes.map((write) => ({ table: write.table, rowId: write.row["id"] as string })),
  );
  const batchId = newId();
  let clock = await readSyncValue(tx, "hlc");
  const changes: Change[] = [];
  const touched = new Set<string>();
  for (const write of writes) {
    const before = working.get(rowKey(write.table, write.row["id"] as string));
    const diffs = diffRow({ table: write.table, before, after: effectiveRow(write, before) });
    const made = diffs.map((diff): Change => {
      clock = tickHlc({ last: clock, now, deviceId });
      requireNewerClock(diff, before?.clock.get(diff.column), clock);
      return { id: newId(), ...diff, hlc: clock, deviceId, actor, batchId };
    });
    for (const row of applyCells(working, made)) touched.add(rowKey(row.table, row.id));
    changes.push(...made);
  }
  if (changes.length === 0) return [];
  await upsertRows(
    tx,
    [...touched].flatMap((key) => working.get(key) ?? []),
  );
  await enqueueChanges(tx, changes);
  await writeSyncValue(tx, "hlc", clock!);
  return changes;
}

export interface LocalWriteOptions extends WriterIdentity {
  now?: () => number;
  newId?: () => string;
}

/** Runs one write in its own transaction; nothing of it is stored when it fails. */
export function writeLocal(
  db: DatabaseAdapter,
  writes: readonly RowWrite[],
  options: LocalWriteOptions,
): Promise<Change[]> {
  const { deviceId, actor, now = Date.now, newId = uuidv4 } = options;
  return db.transaction((tx) => writeRows({ tx, writes, deviceId, actor, now: now(), newId }));
}
