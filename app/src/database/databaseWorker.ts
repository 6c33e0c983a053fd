/// <reference lib="webworker" />
// The browser's database: SQLite in WebAssembly on the "opfs-sahpool" file system. It answers one
// request at a time in arrival order, which the page relies on: it sends a read without waiting
// for the answers before it.
import sqlite3InitModule from "@sqlite.org/sqlite-wasm";
import {
  failureMessage,
  isLockedFailure,
  readWorkerRequest,
  type WorkerMessage,
  type WorkerRequest,
} from "./workerProtocol";
import type { SqlValue } from "./types";

const databasePath = "/orbalune.sqlite3";

declare const self: DedicatedWorkerGlobalScope;

interface WorkerDatabase {
  exec(sql: string): unknown;
  exec(options: {
    sql: string;
    bind?: SqlValue[];
    rowMode: "stmt";
    columnNames: string[];
    callback: (statement: { pointer: number }) => void;
  }): unknown;
}

/** The engine's own column accessors, called without the per-call argument wrapping of its object API. */
interface ColumnAccess {
  sqlite3_column_type(statement: number, column: number): number;
  sqlite3_column_double(statement: number, column: number): number;
  sqlite3_column_text(statement: number, column: number): number;
  sqlite3_column_blob(statement: number, column: number): number;
  sqlite3_column_bytes(statement: number, column: number): number;
}

interface Engine {
  database: WorkerDatabase;
  columns: ColumnAccess;
  /** The engine's memory as bytes; a fresh view after the memory grows. */
  heap: () => Uint8Array;
}

const integerType = 1;
const floatType = 2;
const textType = 3;
const blobType = 4;

function post(message: WorkerMessage): void {
  self.postMessage(message);
}

const textDecoder = new TextDecoder();

// Integers are read as doubles: exact within the safe range, the nearest number beyond it.
function readCell({ columns, heap }: Engine, statement: number, column: number): SqlValue {
  switch (columns.sqlite3_column_type(statement, column)) {
    case integerType:
    case floatType:
      return columns.sqlite3_column_double(statement, column);
    case textType: {
      // The text pointer first: asking for it may convert the value, which changes its length.
      const at = columns.sqlite3_column_text(statement, column);
      const length = columns.sqlite3_column_bytes(statement, column);
      return at === 0 ? "" : textDecoder.decode(heap().subarray(at, at + length));
    }
    case blobType: {
      const at = columns.sqlite3_column_blob(statement, column);
      const length = columns.sqlite3_column_bytes(statement, column);
      return at === 0 ? new Uint8Array(0) : heap().slice(at, at + length);
    }
    default:
      return null;
  }
}

function answer(engine: Engine, request: WorkerRequest): WorkerMessage {
  try {
    const columns: string[] = [];
    const rows: SqlValue[][] = [];
    engine.database.exec({
      sql: request.sql,
      // The engine refuses a bind list for a statement without placeholders.
      ...(request.params.length > 0 ? { bind: request.params } : {}),
      rowMode: "stmt",
      columnNames: columns,
      callback: ({ pointer }) => {
        const row = new Array<SqlValue>(columns.length);
        for (let column = 0; column < columns.length; column += 1) row[column] = readCell(engine, pointer, column);
        rows.push(row);
      },
    });
    return { kind: "rows", id: request.id, columns, rows };
  } catch (failure) {
    return { kind: "error", id: request.id, message: failureMessage(failure) };
  }
}

async function openDatabase(): Promise<Engine> {
  const sqlite3 = await sqlite3InitModule();
  const pool = await sqlite3.installOpfsSAHPoolVfs({});
  const database = new pool.OpfsSAHPoolDb(databasePath) as unknown as WorkerDatabase;
  // Keeping the journal file between transactions spares each commit the pool's own writes and
  // flushes for creating and deleting it; the commit stays just as atomic.
  database.exec("PRAGMA journal_mode = PERSIST");
  return {
    database,
    columns: sqlite3.wasm.exports as ColumnAccess,
    heap: () => sqlite3.wasm.heap8u(),
  };
}

async function start(): Promise<void> {
  let engine: Engine;
  try {
    engine = await openDatabase();
  } catch (failure) {
    post({ kind: "failed", message: failureMessage(failure), isLocked: isLockedFailure(failure) });
    return;
  }
  self.addEventListener("message", (event: MessageEvent<unknown>) => {
    const request = readWorkerRequest(event.data);
    if (request !== undefined) {
      post(answer(engine, request));
      return;
    }
    const id: unknown = (event.data as { id?: unknown } | null)?.id;
    if (typeof id === "number") post({ kind: "error", id, message: "malformed database request" });
  });
  post({ kind: "ready" });
}

void start();
