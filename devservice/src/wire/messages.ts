// Shapes of the sync socket's JSON messages, and field-by-field validation of what clients send.
import { isValidHlc } from "./hlc.js";
import { isSyncedTable, type SyncedTable } from "./tables.js";

export type CellValue = string | number | null;

export interface Change {
  id: string;
  table: SyncedTable;
  rowId: string;
  column: string;
  value: CellValue;
  hlc: string;
  deviceId: string;
  actor: string;
  batchId: string;
}

export interface Cell {
  table: SyncedTable;
  rowId: string;
  column: string;
  value: CellValue;
  hlc: string | null;
}

export interface RowRef {
  table: SyncedTable;
  rowId: string;
}

export interface RejectedBatch {
  batchId: string;
  changeIds: string[];
  reason: string;
  missingRows: RowRef[];
}

export type ClientMessage =
  | { type: "hello"; deviceId: string; lastSeq: number; schemaVersion: number }
  | { type: "push"; changes: Change[] }
  | { type: "note-open"; id: string }
  | { type: "note-close"; id: string };

export type ServerMessage =
  | { type: "welcome"; epoch: string; headSeq: number; afterSeq: number }
  | { type: "changes"; afterSeq: number; seq: number; changes: Change[] }
  | { type: "ack"; changeIds: string[]; adjusted: { changeId: string; cell: Cell }[]; afterSeq: number; seq: number }
  | { type: "reject"; batches: RejectedBatch[]; current: Cell[]; seq: number }
  | { type: "purge"; rows: { table: SyncedTable; id: string }[] }
  | { type: "revoked" };

export type Parsed<T> = { ok: true; value: T } | { ok: false; error: string };

const NOTE_ID_PATTERN = /^[A-Za-z0-9_-]{1,128}$/;

export function isValidNoteId(value: unknown): value is string {
  return typeof value === "string" && NOTE_ID_PATTERN.test(value);
}

export function isSeq(value: unknown): value is number {
  return typeof value === "number" && Number.isSafeInteger(value) && value >= 0;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isCellValue(value: unknown): value is CellValue {
  return value === null || typeof value === "string" || (typeof value === "number" && Number.isFinite(value));
}

export function isChange(value: unknown): value is Change {
  if (!isRecord(value)) return false;
  return (
    typeof value.id === "string" &&
    isSyncedTable(value.table) &&
    typeof value.rowId === "string" &&
    typeof value.column === "string" &&
    isCellValue(value.value) &&
    isValidHlc(value.hlc) &&
    typeof value.deviceId === "string" &&
    typeof value.actor === "string" &&
    typeof value.batchId === "string"
  );
}

/** Copies only the known fields, so extra properties a client adds are never stored or relayed. */
function cleanChange(change: Change): Change {
  const { id, table, rowId, column, value, hlc, deviceId, actor, batchId } = change;
  return { id, table, rowId, column, value, hlc, deviceId, actor, batchId };
}

export function parseClientMessage(value: unknown): Parsed<ClientMessage> {
  if (!isRecord(value)) return { ok: false, error: "invalid client message" };
  switch (value.type) {
    case "hello":
      if (typeof value.deviceId !== "string" || !isSeq(value.lastSeq) || typeof value.schemaVersion !== "number") {
        return { ok: false, error: "invalid hello message" };
      }
      return { ok: true, value: { type: "hello", deviceId: value.deviceId, lastSeq: value.lastSeq, schemaVersion: value.schemaVersion } };
    case "push": {
      const changes = value.changes;
      if (!Array.isArray(changes) || !changes.every(isChange)) return { ok: false, error: "invalid push message" };
      return { ok: true, value: { type: "push", changes: changes.map(cleanChange) } };
    }
    case "note-open":
    case "note-close":
      if (!isValidNoteId(value.id)) return { ok: false, error: `invalid ${value.type} message` };
      return { ok: true, value: { type: value.type, id: value.id } };
    default:
      return { ok: false, error: "invalid client message" };
  }
}
