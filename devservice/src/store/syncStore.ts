// Per-user sync state: epoch, the numbered change log, the last-writer-wins fold of cells and purged rows.
import { randomUUID } from "node:crypto";
import type { Db } from "./database.js";
import { compareHlc } from "../wire/hlc.js";
import type { Cell, CellValue, Change, RejectedBatch, RowRef } from "../wire/messages.js";
import { cellProblem, type SyncedTable } from "../wire/tables.js";

export interface PushRules {
  /** A reason when the batch must be refused regardless of its content. */
  rejectReason(batch: Change[]): string | undefined;
  /** A replacement the service keeps and reports instead of the pushed cell. */
  adjust(change: Change): { value: CellValue; hlc: string } | undefined;
}

export interface PushOutcome {
  ackedIds: string[];
  adjusted: { changeId: string; cell: Cell }[];
  rejected: RejectedBatch[];
  current: Cell[];
  afterSeq: number;
  seq: number;
  /** The changes appended to the log, as they now stand there. */
  logged: Change[];
}

export interface LogChunk {
  afterSeq: number;
  seq: number;
  changes: Change[];
}

interface LogRow {
  seq: number; change_id: string; tbl: string; row_id: string; col: string; value_json: string;
  hlc: string; device_id: string; actor: string; batch_id: string;
}

function changeOfRow(row: LogRow): Change {
  return {
    id: row.change_id, table: row.tbl as SyncedTable, rowId: row.row_id, column: row.col,
    value: JSON.parse(row.value_json) as CellValue, hlc: row.hlc, deviceId: row.device_id,
    actor: row.actor, batchId: row.batch_id,
  };
}

function rowKey(table: string, rowId: string): string {
  return `${table}\u0000${rowId}`;
}

function createsRow(change: Change): boolean {
  return change.column === "created_at" && typeof change.value === "number" && change.value > 0;
}

export class SyncStore {
  private readonly statements;

  constructor(private readonly db: Db) {
    this.statements = {
      head: db.prepare("SELECT epoch, head_seq FROM users WHERE id = ?"),
      setHead: db.prepare("UPDATE users SET head_seq = ? WHERE id = ?"),
      knownChange: db.prepare("SELECT 1 FROM change_log WHERE user_id = ? AND change_id = ?"),
      cell: db.prepare("SELECT value_json, hlc FROM cells WHERE user_id = ? AND tbl = ? AND row_id = ? AND col = ?"),
      upsertCell: db.prepare(
        `INSERT INTO cells (user_id, tbl, row_id, col, value_json, hlc) VALUES (?, ?, ?, ?, ?, ?)
         ON CONFLICT(user_id, tbl, row_id, col) DO UPDATE SET value_json = excluded.value_json, hlc = excluded.hlc`,
      ),
      purged: db.prepare("SELECT 1 FROM purged_rows WHERE user_id = ? AND tbl = ? AND row_id = ?"),
      appendLog: db.prepare(
        `INSERT INTO change_log (user_id, seq, change_id, tbl, row_id, col, value_json, hlc, device_id, actor, batch_id)
         VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
      ),
      logAfter: db.prepare("SELECT * FROM change_log WHERE user_id = ? AND seq > ? ORDER BY seq"),
    };
  }

  epochAndHead(userId: string): { epoch: string; headSeq: number } {
    const row = this.statements.head.get(userId) as { epoch: string; head_seq: number } | undefined;
    if (!row) throw new Error("unknown user");
    return { epoch: row.epoch, headSeq: row.head_seq };
  }

  currentCell(userId: string, table: SyncedTable, rowId: string, column: string): Cell {
    const row = this.statements.cell.get(userId, table, rowId, column) as { value_json: string; hlc: string } | undefined;
    if (!row) return { table, rowId, column, value: null, hlc: null };
    return { table, rowId, column, value: JSON.parse(row.value_json) as CellValue, hlc: row.hlc };
  }

  rowExists(userId: string, table: SyncedTable, rowId: string): boolean {
    if (this.statements.purged.get(userId, table, rowId)) return false;
    const cell = this.currentCell(userId, table, rowId, "created_at");
    return typeof cell.value === "number" && cell.value > 0;
  }

  /** Last writer wins per cell; an equal clock keeps what is stored. */
  private foldCell(userId: string, change: { table: string; rowId: string; column: string; value: CellValue; hlc: string }): void {
    const stored = this.statements.cell.get(userId, change.table, change.rowId, change.column) as { hlc: string } | undefined;
    if (stored && compareHlc(change.hlc, stored.hlc) <= 0) return;
    this.statements.upsertCell.run(userId, change.table, change.rowId, change.column, JSON.stringify(change.value), change.hlc);
  }

  /**
   * Takes one push in a single transaction: duplicates are acknowledged without being logged again,
   * each batch is accepted or refused whole, and accepted changes are folded and logged in order.
   */
  applyPush(userId: string, deviceId: string, pushed: Change[], rules: PushRules): PushOutcome {
    return this.db.transaction((): PushOutcome => {
      const { headSeq } = this.epochAndHead(userId);
      let seq = headSeq;
      const seen = new Set<string>();
      const batches = new Map<string, Change[]>();
      for (const change of pushed) {
        if (seen.has(change.id)) continue;
        seen.add(change.id);
        const batch = batches.get(change.batchId);
        if (batch) batch.push(change);
        else batches.set(change.batchId, [change]);
      }
      const outcome: PushOutcome = { ackedIds: [], adjusted: [], rejected: [], current: [], afterSeq: headSeq, seq: headSeq, logged: [] };
      for (const [batchId, batch] of batches) {
        const fresh = batch.filter((change) => {
          if (!this.statements.knownChange.get(userId, change.id)) return true;
          outcome.ackedIds.push(change.id);
          return false;
        });
        if (fresh.length === 0) continue;
        const refusal = this.refusalOf(userId, deviceId, fresh, rules);
        if (refusal) {
          outcome.rejected.push({ batchId, changeIds: fresh.map((change) => change.id), ...refusal });
          for (const change of fresh) outcome.current.push(this.currentCell(userId, change.table, change.rowId, change.column));
          continue;
        }
        for (const change of fresh) {
          const replacement = rules.adjust(change);
          const kept: Change = replacement ? { ...change, value: replacement.value, hlc: replacement.hlc } : change;
          this.foldCell(userId, kept);
          seq += 1;
          this.statements.appendLog.run(
            userId, seq, kept.id, kept.table, kept.rowId, kept.column, JSON.stringify(kept.value), kept.hlc,
            kept.deviceId, kept.actor, kept.batchId,
          );
          outcome.logged.push(kept);
          outcome.ackedIds.push(kept.id);
          if (replacement) {
            outcome.adjusted.push({ changeId: kept.id, cell: this.currentCell(userId, kept.table, kept.rowId, kept.column) });
          }
        }
      }
      // The current cells of refused changes are read after the whole push, as the service then holds them.
      outcome.current = outcome.current.map((cell) => this.currentCell(userId, cell.table, cell.rowId, cell.column));
      this.statements.setHead.run(seq, userId);
      outcome.seq = seq;
      return outcome;
    })();
  }

  private refusalOf(
    userId: string, deviceId: string, batch: Change[], rules: PushRules,
  ): { reason: string; missingRows: RowRef[] } | undefined {
    for (const change of batch) {
      const problem = cellProblem(change.table, change.column, change.value);
      if (problem !== undefined) return { reason: problem, missingRows: [] };
      if (change.actor !== userId) return { reason: "actor is not the signed-in user", missingRows: [] };
      if (change.deviceId !== deviceId) return { reason: "device is not the connected device", missingRows: [] };
    }
    const ruled = rules.rejectReason(batch);
    if (ruled !== undefined) return { reason: ruled, missingRows: [] };
    const missing = new Map<string, RowRef>();
    const created = new Set(batch.filter(createsRow).map((change) => rowKey(change.table, change.rowId)));
    for (const change of batch) {
      const key = rowKey(change.table, change.rowId);
      if (missing.has(key)) continue;
      const purged = this.statements.purged.get(userId, change.table, change.rowId) !== undefined;
      if (purged || (!created.has(key) && !this.rowExists(userId, change.table, change.rowId))) {
        missing.set(key, { table: change.table, rowId: change.rowId });
      }
    }
    if (missing.size > 0) return { reason: "missing rows", missingRows: [...missing.values()] };
    return undefined;
  }

  /**
   * Logs and folds changes exactly as given, without any of applyPush's checks: the stand-in for
   * a change an older service let through or a newer peer's value this service cannot read.
   */
  appendUnchecked(userId: string, changes: readonly Record<string, unknown>[]): LogChunk {
    return this.db.transaction((): LogChunk => {
      const { headSeq } = this.epochAndHead(userId);
      let seq = headSeq;
      for (const change of changes) {
        const text = (key: string) => (typeof change[key] === "string" ? change[key] : "");
        seq += 1;
        this.statements.appendLog.run(
          userId, seq, text("id"), text("table"), text("rowId"), text("column"), JSON.stringify(change.value ?? null),
          text("hlc"), text("deviceId"), text("actor"), text("batchId"),
        );
        this.statements.upsertCell.run(userId, text("table"), text("rowId"), text("column"), JSON.stringify(change.value ?? null), text("hlc"));
      }
      this.statements.setHead.run(seq, userId);
      return { afterSeq: headSeq, seq, changes: changes as unknown as Change[] };
    })();
  }

  /**
   * The log after a sequence number, cut into messages of about chunkSize changes without
   * splitting a batch; the last message always reaches the head even across purged holes.
   */
  logAfter(userId: string, afterSeq: number, chunkSize: number): LogChunk[] {
    const { headSeq } = this.epochAndHead(userId);
    if (afterSeq >= headSeq) return [];
    const chunks: LogChunk[] = [];
    let current: LogChunk = { afterSeq, seq: afterSeq, changes: [] };
    let lastBatch: string | undefined;
    for (const row of this.statements.logAfter.iterate(userId, afterSeq) as IterableIterator<LogRow>) {
      if (current.changes.length >= chunkSize && row.batch_id !== lastBatch) {
        chunks.push(current);
        current = { afterSeq: current.seq, seq: current.seq, changes: [] };
      }
      current.changes.push(changeOfRow(row));
      current.seq = row.seq;
      lastBatch = row.batch_id;
    }
    current.seq = headSeq;
    chunks.push(current);
    return chunks;
  }

  /** Removes rows for good: their cells and log entries go, and they can never be written again. */
  purgeRows(userId: string, rows: RowRef[]): void {
    this.db.transaction(() => {
      const { headSeq } = this.epochAndHead(userId);
      for (const row of rows) {
        this.db.prepare("DELETE FROM cells WHERE user_id = ? AND tbl = ? AND row_id = ?").run(userId, row.table, row.rowId);
        this.db.prepare("DELETE FROM change_log WHERE user_id = ? AND tbl = ? AND row_id = ?").run(userId, row.table, row.rowId);
        this.db
          .prepare("INSERT OR REPLACE INTO purged_rows (user_id, tbl, row_id, purge_seq) VALUES (?, ?, ?, ?)")
          .run(userId, row.table, row.rowId, headSeq);
      }
    })();
  }

  /** Rows purged at or after the given sequence number, which a client that far behind may still hold. */
  purgedSince(userId: string, seq: number): RowRef[] {
    const rows = this.db
      .prepare("SELECT tbl, row_id FROM purged_rows WHERE user_id = ? AND purge_seq >= ? ORDER BY tbl, row_id")
      .all(userId, seq) as { tbl: SyncedTable; row_id: string }[];
    return rows.map((row) => ({ table: row.tbl, rowId: row.row_id }));
  }

  /**
   * Starts a new history. Keeping the cells re-logs them, one batch per row, so that a client
   * starting from nothing still receives them; otherwise cells, log and purges are gone.
   */
  resetEpoch(userId: string, keepCells: boolean): string {
    const epoch = randomUUID();
    this.db.transaction(() => {
      this.db.prepare("DELETE FROM change_log WHERE user_id = ?").run(userId);
      let seq = 0;
      if (keepCells) {
        const cells = this.db
          .prepare("SELECT tbl, row_id, col, value_json, hlc FROM cells WHERE user_id = ? ORDER BY tbl, row_id, col")
          .all(userId) as { tbl: string; row_id: string; col: string; value_json: string; hlc: string }[];
        let batchRow = "";
        let batchId = "";
        for (const cell of cells) {
          const key = rowKey(cell.tbl, cell.row_id);
          if (key !== batchRow) {
            batchRow = key;
            batchId = randomUUID();
          }
          seq += 1;
          const origin = cell.hlc.slice(18);
          this.statements.appendLog.run(
            userId, seq, randomUUID(), cell.tbl, cell.row_id, cell.col, cell.value_json, cell.hlc, origin, userId, batchId,
          );
        }
      } else {
        this.db.prepare("DELETE FROM cells WHERE user_id = ?").run(userId);
        this.db.prepare("DELETE FROM purged_rows WHERE user_id = ?").run(userId);
        this.db.prepare("DELETE FROM note_updates WHERE user_id = ?").run(userId);
      }
      this.db.prepare("UPDATE users SET epoch = ?, head_seq = ? WHERE id = ?").run(epoch, seq, userId);
    })();
    return epoch;
  }

  /**
   * Moves the head back as if the service had lost its newest entries: the log above the new
   * head goes and the cells are folded again from what remains.
   */
  truncateHead(userId: string, requestedHead: number): void {
    this.db.transaction(() => {
      const headSeq = Math.min(requestedHead, this.epochAndHead(userId).headSeq);
      this.db.prepare("DELETE FROM change_log WHERE user_id = ? AND seq > ?").run(userId, headSeq);
      this.db.prepare("DELETE FROM cells WHERE user_id = ?").run(userId);
      for (const row of this.statements.logAfter.all(userId, 0) as LogRow[]) {
        this.foldCell(userId, { table: row.tbl, rowId: row.row_id, column: row.col, value: JSON.parse(row.value_json) as CellValue, hlc: row.hlc });
      }
      this.db.prepare("UPDATE users SET head_seq = ? WHERE id = ?").run(headSeq, userId);
    })();
  }

  /** The fold as rows of column values, for exports. */
  rowsOf(userId: string, table: SyncedTable): Record<string, CellValue>[] {
    const cells = this.db
      .prepare("SELECT row_id, col, value_json FROM cells WHERE user_id = ? AND tbl = ? ORDER BY row_id, col")
      .all(userId, table) as { row_id: string; col: string; value_json: string }[];
    const rows = new Map<string, Record<string, CellValue>>();
    for (const cell of cells) {
      let row = rows.get(cell.row_id);
      if (!row) {
        row = { id: cell.row_id };
        rows.set(cell.row_id, row);
      }
      row[cell.col] = JSON.parse(cell.value_json) as CellValue;
    }
    return [...rows.values()].filter((row) => typeof row.created_at === "number" && row.created_at > 0);
  }

  changeCount(userId: string): number {
    return (this.db.prepare("SELECT COUNT(*) AS n FROM change_log WHERE user_id = ?").get(userId) as { n: number }).n;
  }
}
