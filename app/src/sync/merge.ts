// Each validated service message becomes one pass over the synced tables, the outbox and the sync
// state, inside the caller's transaction. Conflicts are settled per cell, last writer wins.
import { cellProblem, columnSpec, syncedTables, tableSpec, type SyncedTableName } from "../database/syncedTables";
import type { SqlValue, TransactionView } from "../database/types";
import { isHlc } from "./hlc";
import type { AckMessage, Cell, Change, ChangesMessage, PurgeMessage, RejectMessage, WelcomeMessage } from "./messages";
import { clearOutbox, deleteOutboxChanges, enqueueChanges, readOutboxChanges } from "./outbox";
import { readClock } from "./rowClock";
import type { SkippedChange } from "./skippedChanges";
import { mergeHeardClocks, readSyncValue, writeLastSeq, writeSyncValue } from "./syncState";
import {
  applyCells,
  deleteRow,
  loadRows,
  rowKey,
  upsertRow,
  upsertRows,
  workingRowExists,
  type WorkingSet,
} from "./workingSet";
import type { WriterIdentity } from "./writePath";

interface MessageContext {
  tx: TransactionView;
  lastSeq: number;
  deviceId: string;
  now: number;
  /** Receives the cells left out because their column cannot hold their value. */
  skipped?: SkippedChange[];
}

interface CellLike {
  table: SyncedTableName;
  rowId: string;
  column: string;
  value: unknown;
  hlc: string | null;
}

/**
 * The cells whose columns can hold their values. The others are left out before anything is
 * written: one would fail the whole message's transaction, and with it every later message.
 */
function storableCells<T extends CellLike>(
  cells: readonly T[],
  changeIdOf: (cell: T) => string | undefined,
  skipped: SkippedChange[] | undefined,
): T[] {
  return cells.filter((cell) => {
    // A cell without a clock is the service saying it holds none; its value means nothing.
    if (cell.hlc === null) return true;
    const spec = columnSpec(cell.table, cell.column);
    const reason = spec === undefined ? undefined : cellProblem(spec, cell.value);
    if (reason === undefined) return true;
    skipped?.push({ changeId: changeIdOf(cell), table: cell.table, rowId: cell.rowId, column: cell.column, reason });
    return false;
  });
}

/**
 * Applies other devices' changes when they follow what this device holds (afterSeq ≤ lastSeq)
 * and bring something new (seq > lastSeq); gives the new last sequence number.
 */
export async function applyChanges({
  tx,
  message,
  lastSeq,
  deviceId,
  now,
  skipped,
}: MessageContext & { message: ChangesMessage }): Promise<number> {
  // A message past a gap would skip the changes in between for good.
  if (message.seq <= lastSeq || message.afterSeq > lastSeq) return lastSeq;
  const applicable = storableCells(message.changes, (change) => change.id, skipped);
  const working = await loadRows(tx, applicable);
  await upsertRows(tx, applyCells(working, applicable));
  await mergeHeardClocks({ tx, heard: message.changes.map((change) => change.hlc), deviceId, now });
  await writeLastSeq(tx, message.seq);
  return message.seq;
}

export async function applyAck({
  tx,
  message,
  lastSeq,
  deviceId,
  now,
  canAdvance,
  skipped,
}: MessageContext & { message: AckMessage; canAdvance: boolean }): Promise<{ lastSeq: number; isRewound: boolean }> {
  const pushed = await readOutboxChanges(tx, message.changeIds);
  // An adjusted value the column cannot hold leaves the pushed value in place.
  const adjusted = storableCells(
    message.adjusted.map((entry) => ({ ...entry.cell, changeId: entry.changeId })),
    (cell) => cell.changeId,
    skipped,
  );
  const working = await loadRows(tx, adjusted);
  for (const { changeId, ...cell } of adjusted) {
    const change = pushed.get(changeId);
    if (change === undefined || cell.hlc === null) continue;
    // Only cells of the table's metadata reach SQL, whatever the service names.
    if (columnSpec(cell.table, cell.column) === undefined) continue;
    const row = working.get(rowKey(cell.table, cell.rowId));
    // A newer local write since the push keeps its value.
    if (row === undefined || row.clock.get(cell.column) !== change.hlc) continue;
    row.values[cell.column] = cell.value;
    row.clock.set(cell.column, cell.hlc);
    await upsertRow(tx, row);
  }
  const heard = message.adjusted.flatMap((entry) => (entry.cell.hlc === null ? [] : [entry.cell.hlc]));
  await mergeHeardClocks({ tx, heard, deviceId, now });
  await deleteOutboxChanges(tx, message.changeIds);
  if (message.adjusted.length > 0) {
    const rewound = Math.min(lastSeq, message.seq);
    await writeLastSeq(tx, rewound);
    return { lastSeq: rewound, isRewound: true };
  }
  if (canAdvance && lastSeq === message.afterSeq && message.seq !== lastSeq) {
    await writeLastSeq(tx, message.seq);
    return { lastSeq: message.seq, isRewound: false };
  }
  return { lastSeq, isRewound: false };
}

function findCurrent(current: readonly Cell[], change: Change): Cell | undefined {
  return current.find(
    (cell) => cell.table === change.table && cell.rowId === change.rowId && cell.column === change.column,
  );
}

/** Undoes one refused cell unless it was written again since. */
export async function revertCell(
  tx: TransactionView,
  working: WorkingSet,
  change: Change,
  current: readonly Cell[],
): Promise<void> {
  const key = rowKey(change.table, change.rowId);
  const row = working.get(key);
  const spec = columnSpec(change.table, change.column);
  if (row === undefined || spec === undefined || row.clock.get(change.column) !== change.hlc) return;
  const held = findCurrent(current, change);
  if (held !== undefined && held.hlc !== null) {
    row.values[change.column] = held.value;
    row.clock.set(change.column, held.hlc);
  } else {
    row.values[change.column] = spec.defaultValue;
    row.clock.delete(change.column);
  }
  if (workingRowExists(row)) {
    await upsertRow(tx, row);
  } else {
    working.delete(key);
    await deleteRow(tx, row.table, row.id);
  }
}

export async function applyReject({
  tx,
  message,
  lastSeq,
  deviceId,
  now,
  skipped,
}: MessageContext & { message: RejectMessage }): Promise<number> {
  const changeIds = message.batches.flatMap((batch) => batch.changeIds);
  // A current value the column cannot hold counts as none: the refused cell goes back to its default.
  const current = storableCells(message.current, () => undefined, skipped);
  const refused = await readOutboxChanges(tx, changeIds);
  const missing = new Set(
    message.batches.flatMap((batch) => batch.missingRows.map((row) => rowKey(row.table, row.rowId))),
  );
  const working = await loadRows(tx, refused.values());
  for (const change of refused.values()) {
    const key = rowKey(change.table, change.rowId);
    if (missing.has(key)) {
      working.delete(key);
      await deleteRow(tx, change.table, change.rowId);
    } else {
      await revertCell(tx, working, change, current);
    }
  }
  const heard = message.current.flatMap((cell) => (cell.hlc === null ? [] : [cell.hlc]));
  await mergeHeardClocks({ tx, heard, deviceId, now });
  await deleteOutboxChanges(tx, changeIds);
  const rewound = Math.min(lastSeq, message.seq);
  await writeLastSeq(tx, rewound);
  return rewound;
}

/** Rows removed for good; queued changes of those rows stay for the service to settle. */
export async function applyPurge(tx: TransactionView, message: PurgeMessage): Promise<void> {
  for (const { table, id } of message.rows) await deleteRow(tx, table, id);
}

export interface ResetContext extends WriterIdentity {
  newId: () => string;
}

/** One batch offering every cell of a stored row again with the clock it already has. */
export function cellsOfRow(
  table: SyncedTableName,
  stored: Readonly<Record<string, SqlValue>>,
  context: ResetContext,
): Change[] {
  const batchId = context.newId();
  const clock = readClock(stored);
  const rowId = String(stored["id"]);
  const changes: Change[] = [];
  for (const column of tableSpec(table).columns) {
    const { name } = column;
    const hlc = clock.get(name);
    if (hlc === undefined || !isHlc(hlc)) continue;
    const value = stored[name];
    // Stored before cells were checked; offered again it would get the row's whole batch refused.
    if (cellProblem(column, value ?? null) !== undefined) continue;
    changes.push({
      id: context.newId(),
      table,
      rowId,
      column: name,
      value: typeof value === "string" || typeof value === "number" ? value : null,
      hlc,
      deviceId: context.deviceId,
      actor: context.actor,
      batchId,
    });
  }
  return changes;
}

/** Rebuilds the outbox from the stored rows, one batch a row; the device clock stays. */
export async function resetSyncState(tx: TransactionView, context: ResetContext): Promise<void> {
  await clearOutbox(tx);
  for (const table of syncedTables) {
    for (const stored of await tx.query(`SELECT * FROM ${tableSpec(table).name} ORDER BY id`)) {
      await enqueueChanges(tx, cellsOfRow(table, stored, context));
    }
  }
}

/**
 * Accepts the service's history, or resets to it when the service's epoch changed or it holds
 * less than this device claims to have applied.
 */
export async function applyWelcome({
  tx,
  message,
  lastSeq,
  ...context
}: ResetContext & { tx: TransactionView; message: WelcomeMessage; lastSeq: number }): Promise<{
  lastSeq: number;
  isReset: boolean;
}> {
  const storedEpoch = await readSyncValue(tx, "epoch");
  const mustReset = (storedEpoch !== undefined && storedEpoch !== message.epoch) || message.afterSeq > message.headSeq;
  if (!mustReset) {
    if (storedEpoch === undefined) await writeSyncValue(tx, "epoch", message.epoch);
    return { lastSeq, isReset: false };
  }
  await writeSyncValue(tx, "epoch", message.epoch);
  await writeLastSeq(tx, 0);
  await resetSyncState(tx, context);
  return { lastSeq: 0, isReset: true };
}
