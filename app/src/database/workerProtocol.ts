import type { SqlValue } from "./types";

/** Page → worker. */
export interface WorkerRequest {
  id: number;
  sql: string;
  params: SqlValue[];
}

/** Worker → page. */
export type WorkerMessage =
  | { kind: "ready" }
  | { kind: "failed"; message: string; isLocked: boolean }
  | { kind: "rows"; id: number; columns: string[]; rows: SqlValue[][] }
  | { kind: "error"; id: number; message: string };

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isSqlValue(value: unknown): value is SqlValue {
  return typeof value === "string" || typeof value === "number" || value === null || value instanceof Uint8Array;
}

function isText(value: unknown): value is string {
  return typeof value === "string";
}

function isRowOf(width: number) {
  return (value: unknown): value is SqlValue[] => Array.isArray(value) && value.length === width && value.every(isSqlValue);
}

/** Validates a message from the worker; anything of another shape gives undefined. */
export function readWorkerMessage(data: unknown): WorkerMessage | undefined {
  if (!isRecord(data)) return undefined;
  switch (data.kind) {
    case "ready":
      return { kind: "ready" };
    case "failed":
      if (typeof data.message !== "string" || typeof data.isLocked !== "boolean") return undefined;
      return { kind: "failed", message: data.message, isLocked: data.isLocked };
    case "rows": {
      const { id, columns, rows } = data;
      if (typeof id !== "number" || !Array.isArray(columns) || !columns.every(isText)) return undefined;
      if (!Array.isArray(rows) || !rows.every(isRowOf(columns.length))) return undefined;
      return { kind: "rows", id, columns, rows };
    }
    case "error":
      if (typeof data.id !== "number" || typeof data.message !== "string") return undefined;
      return { kind: "error", id: data.id, message: data.message };
    default:
      return undefined;
  }
}

/** Validates a request from the page. */
export function readWorkerRequest(data: unknown): WorkerRequest | undefined {
  if (!isRecord(data)) return undefined;
  const { id, sql, params } = data;
  if (typeof id !== "number" || typeof sql !== "string" || !Array.isArray(params) || !params.every(isSqlValue)) {
    return undefined;
  }
  return { id, sql, params };
}

const lockedErrorNames = new Set(["NoModificationAllowedError", "InvalidStateError"]);
const lockedMessagePattern = /access handle|createSyncAccessHandle/i;

export function failureMessage(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}

/** True when opening failed because another page still holds the file's access handles. */
export function isLockedFailure(failure: unknown): boolean {
  if (typeof failure !== "object" || failure === null) return lockedMessagePattern.test(String(failure));
  const { name, message } = failure as { name?: unknown; message?: unknown };
  return (
    (typeof name === "string" && lockedErrorNames.has(name)) ||
    (typeof message === "string" && lockedMessagePattern.test(message))
  );
}
