/// <reference lib="webworker" />
// The browser's database: SQLite in WebAssembly on the "opfs-sahpool" file system. It answers one
// request at a time in arrival order; the page's queue sends at most one at a time anyway.
import sqlite3InitModule from "@sqlite.org/sqlite-wasm";
import {
  failureMessage,
  isLockedFailure,
  readWorkerRequest,
  type WorkerMessage,
  type WorkerRequest,
} from "./workerProtocol";
import type { Row, SqlValue } from "./types";

const databasePath = "/orbalune.sqlite3";

declare const self: DedicatedWorkerGlobalScope;

interface WorkerDatabase {
  exec(options: {
    sql: string;
    bind?: SqlValue[];
    rowMode: "object";
    returnValue: "resultRows";
  }): Record<string, unknown>[];
}

function post(message: WorkerMessage): void {
  self.postMessage(message);
}

function toCellValue(value: unknown): SqlValue {
  if (typeof value === "string" || typeof value === "number" || value === null) return value;
  if (typeof value === "bigint") return Number(value);
  if (value instanceof Uint8Array) return value;
  return null;
}

function answer(database: WorkerDatabase, request: WorkerRequest): WorkerMessage {
  try {
    const resultRows = database.exec({
      sql: request.sql,
      // The engine refuses a bind list for a statement without placeholders.
      ...(request.params.length > 0 ? { bind: request.params } : {}),
      rowMode: "object",
      returnValue: "resultRows",
    });
    const rows = resultRows.map((resultRow) => {
      const row: Row = {};
      for (const [column, value] of Object.entries(resultRow)) row[column] = toCellValue(value);
      return row;
    });
    return { kind: "rows", id: request.id, rows };
  } catch (failure) {
    return { kind: "error", id: request.id, message: failureMessage(failure) };
  }
}

async function openDatabase(): Promise<WorkerDatabase> {
  const sqlite3 = await sqlite3InitModule();
  const pool = await sqlite3.installOpfsSAHPoolVfs({});
  const database = new pool.OpfsSAHPoolDb(databasePath) as unknown as WorkerDatabase;
  // Keeping the journal file between transactions spares each commit the pool's own writes and
  // flushes for creating and deleting it; the commit stays just as atomic.
  database.exec({ sql: "PRAGMA journal_mode = PERSIST", rowMode: "object", returnValue: "resultRows" });
  return database;
}

async function start(): Promise<void> {
  let database: WorkerDatabase;
  try {
    database = await openDatabase();
  } catch (failure) {
    post({ kind: "failed", message: failureMessage(failure), isLocked: isLockedFailure(failure) });
    return;
  }
  self.addEventListener("message", (event: MessageEvent<unknown>) => {
    const request = readWorkerRequest(event.data);
    if (request !== undefined) {
      post(answer(database, request));
      return;
    }
    const id: unknown = (event.data as { id?: unknown } | null)?.id;
    if (typeof id === "number") post({ kind: "error", id, message: "malformed database request" });
  });
  post({ kind: "ready" });
}

void start();
