// The JSON messages of the sync socket: builders for what this client sends and field-by-field
// validation of what the service sends. A service message that fails validation is ignored whole.
import { isSyncedTable, type SyncedTableName } from "../database/syncedTables";
import { isHlc } from "./hlc";
import { unreadableChange, type SkippedChange } from "./skippedChanges";

export type CellValue = string | number | null;

/** One cell of one row with the clock of the write that set it; the unit of the outbox. */
export interface Change {
  id: string;
  table: SyncedTableName;
  rowId: string;
  column: string;
  value: CellValue;
  hlc: string;
  deviceId: string;
  actor: string;
  batchId: string;
}

/** A cell as the service holds it; hlc null when the service has none. */
export interface Cell {
  table: SyncedTableName;
  rowId: string;
  column: string;
  value: CellValue;
  hlc: string | null;
}

export const schemaVersion = 1;

export interface HelloMessage {
  type: "hello";
  deviceId: string;
  lastSeq: number;
  schemaVersion: typeof schemaVersion;
}

export interface PushMessage {
  type: "push";
  changes: Change[];
}

export interface NoteOpenMessage {
  type: "note-open";
  id: string;
}

export interface NoteCloseMessage {
  type: "note-close";
  id: string;
}

export type ClientMessage = HelloMessage | PushMessage | NoteOpenMessage | NoteCloseMessage;

export interface WelcomeMessage {
  type: "welcome";
  epoch: string;
  headSeq: number;
  afterSeq: number;
}

export interface ChangesMessage {
  type: "changes";
  afterSeq: number;
  seq: number;
  changes: Change[];
  /** Entries that failed validation; present only when there are some. */
  unreadable?: SkippedChange[];
}

export interface AdjustedCell {
  changeId: string;
  cell: Cell;
}

export interface AckMessage {
  type: "ack";
  changeIds: string[];
  adjusted: AdjustedCell[];
  afterSeq: number;
  seq: number;
}

export interface MissingRow {
  table: SyncedTableName;
  rowId: string;
}

export interface RejectedBatch {
  batchId: string;
  changeIds: string[];
  reason: string;
  missingRows: MissingRow[];
}

export interface RejectMessage {
  type: "reject";
  batches: RejectedBatch[];
  current: Cell[];
  seq: number;
}

export interface PurgedRow {
  table: SyncedTableName;
  id: string;
}

export interface PurgeMessage {
  type: "purge";
  rows: PurgedRow[];
}

export interface RevokedMessage {
  type: "revoked";
}

export type ServerMessage =
  WelcomeMessage | ChangesMessage | AckMessage | RejectMessage | PurgeMessage | RevokedMessage;

export type ParsedServerMessage = { ok: true; value: ServerMessage } | { ok: false; error: string };

export function helloMessage(deviceId: string, lastSeq: number): HelloMessage {
  return { type: "hello", deviceId, lastSeq, schemaVersion };
}

export function pushMessage(changes: readonly Change[]): PushMessage {
  return { type: "push", changes: [...changes] };
}

export function noteOpenMessage(id: string): NoteOpenMessage {
  return { type: "note-open", id };
}

export function noteCloseMessage(id: string): NoteCloseMessage {
  return { type: "note-close", id };
}

/** The compact JSON text a client message travels as. */
export function encodeClientMessage(message: ClientMessage): string {
  return JSON.stringify(message);
}

type Fields = Readonly<Record<string, unknown>>;

function isObject(value: unknown): value is Fields {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isText(value: unknown): value is string {
  return typeof value === "string";
}

function isSequenceNumber(value: unknown): value is number {
  return typeof value === "number" && Number.isSafeInteger(value) && value >= 0;
}

function isCellValue(value: unknown): value is CellValue {
  return value === null || typeof value === "string" || (typeof value === "number" && Number.isFinite(value));
}

function isTableName(value: unknown): value is SyncedTableName {
  return typeof value === "string" && isSyncedTable(value);
}

function isListOf<T>(value: unknown, test: (entry: unknown) => entry is T): value is T[] {
  return Array.isArray(value) && value.every((entry) => test(entry));
}

export function isChange(value: unknown): value is Change {
  return (
    isObject(value) &&
    isText(value.id) &&
    isTableName(value.table) &&
    isText(value.rowId) &&
    isText(value.column) &&
    isCellValue(value.value) &&
    isHlc(value.hlc) &&
    isText(value.deviceId) &&
    isText(value.actor) &&
    isText(value.batchId)
  );
}

export function isCell(value: unknown): value is Cell {
  return (
    isObject(value) &&
    isTableName(value.table) &&
    isText(value.rowId) &&
    isText(value.column) &&
    isCellValue(value.value) &&
    Object.hasOwn(value, "hlc") &&
    (value.hlc === null || isHlc(value.hlc))
  );
}

function isAdjustedCell(value: unknown): value is AdjustedCell {
  return isObject(value) && isText(value.changeId) && isCell(value.cell);
}

function isMissingRow(value: unknown): value is MissingRow {
  return isObject(value) && isTableName(value.table) && isText(value.rowId);
}

function isRejectedBatch(value: unknown): value is RejectedBatch {
  return (
    isObject(value) &&
    isText(value.batchId) &&
    isListOf(value.changeIds, isText) &&
    isText(value.reason) &&
    isListOf(value.missingRows, isMissingRow)
  );
}

function isPurgedRow(value: unknown): value is PurgedRow {
  return isObject(value) && isTableName(value.table) && isText(value.id);
}

/** Changes for tables this client does not sync are left out rather than failing the message. */
function isForeignTableChange(entry: unknown): boolean {
  return isObject(entry) && isText(entry.table) && !isSyncedTable(entry.table);
}

function invalid(type: string): ParsedServerMessage {
  return { ok: false, error: `invalid ${type} message` };
}

export function parseServerMessage(value: unknown): ParsedServerMessage {
  if (!isObject(value)) return invalid("server");
  switch (value.type) {
    case "welcome":
      return isText(value.epoch) && isSequenceNumber(value.headSeq) && isSequenceNumber(value.afterSeq)
        ? { ok: true, value: value as unknown as WelcomeMessage }
        : invalid("welcome");
    case "changes": {
      if (!isSequenceNumber(value.afterSeq) || !isSequenceNumber(value.seq) || !Array.isArray(value.changes)) {
        return invalid("changes");
      }
      // One change this client cannot read (say, of a type a newer peer sends) must not hold back
      // the readable ones, nor the sequence number past it.
      const changes: Change[] = [];
      const unreadable: SkippedChange[] = [];
      for (const entry of value.changes as unknown[]) {
        if (isChange(entry)) changes.push(entry);
        else if (!isForeignTableChange(entry)) unreadable.push(unreadableChange(entry));
      }
      const message: ChangesMessage = { type: "changes", afterSeq: value.afterSeq, seq: value.seq, changes };
      if (unreadable.length > 0) message.unreadable = unreadable;
      return { ok: true, value: message };
    }
    case "ack":
      return isListOf(value.changeIds, isText) &&
        isListOf(value.adjusted, isAdjustedCell) &&
        isSequenceNumber(value.afterSeq) &&
        isSequenceNumber(value.seq)
        ? { ok: true, value: value as unknown as AckMessage }
        : invalid("ack");
    case "reject":
      return isListOf(value.batches, isRejectedBatch) && isListOf(value.current, isCell) && isSequenceNumber(value.seq)
        ? { ok: true, value: value as unknown as RejectMessage }
        : invalid("reject");
    case "purge":
      return isListOf(value.rows, isPurgedRow)
        ? { ok: true, value: value as unknown as PurgeMessage }
        : invalid("purge");
    case "revoked":
      return { ok: true, value: { type: "revoked" } };
    default:
      return invalid("server");
  }
}
