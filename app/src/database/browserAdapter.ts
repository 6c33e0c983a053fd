import { createAdapterCore } from "./adapterCore";
import { rowsFromColumns } from "./compactRows";
import { acquireTabLock } from "./tabLock";
import type { DatabaseAdapter, Row, SqlParam, SqlValue } from "./types";
import { readWorkerMessage } from "./workerProtocol";

const workerAttempts = 6;
const attemptGapMs = 500;

export type WorkerStart =
  | { ok: true; worker: Worker }
  | { ok: false; isLocked: boolean; message: string };

export type BrowserOpenResult = { ok: true; adapter: DatabaseAdapter } | { ok: false; reason: "in-another-tab" };

export function startDatabaseWorker(): Promise<WorkerStart> {
  return new Promise<WorkerStart>((resolve) => {
    const worker = new Worker(new URL("./databaseWorker.ts", import.meta.url), { type: "module" });
    const stop = (): void => {
      worker.removeEventListener("message", onMessage);
      worker.removeEventListener("error", onError);
    };
    const onMessage = (event: MessageEvent<unknown>): void => {
      const message = readWorkerMessage(event.data);
      if (message?.kind === "ready") {
        stop();
        resolve({ ok: true, worker });
      } else if (message?.kind === "failed") {
        stop();
        worker.terminate();
        resolve({ ok: false, isLocked: message.isLocked, message: message.message });
      }
    };
    const onError = (event: ErrorEvent): void => {
      stop();
      worker.terminate();
      resolve({ ok: false, isLocked: false, message: event.message || "the database worker failed to start" });
    };
    worker.addEventListener("message", onMessage);
    worker.addEventListener("error", onError);
  });
}

/** Retries while a previous page of this tab still holds the file's access handles. */
export async function startDatabaseWorkerWithRetry(): Promise<WorkerStart> {
  let result = await startDatabaseWorker();
  for (let attempt = 1; !result.ok && result.isLocked && attempt < workerAttempts; attempt += 1) {
    await new Promise((resume) => setTimeout(resume, attemptGapMs));
    result = await startDatabaseWorker();
  }
  return result;
}

// The worker takes only the engine's own value types.
function toWorkerParam(value: SqlParam | undefined): SqlValue {
  if (typeof value === "boolean") return value ? 1 : 0;
  return value ?? null;
}

function connectWorker(worker: Worker): (sql: string, params: readonly SqlParam[]) => Promise<Row[]> {
  const pending = new Map<number, { resolve: (rows: Row[]) => void; reject: (error: Error) => void }>();
  let lastId = 0;
  worker.addEventListener("message", (event: MessageEvent<unknown>) => {
    const message = readWorkerMessage(event.data);
    if (message === undefined || (message.kind !== "rows" && message.kind !== "error")) return;
    const request = pending.get(message.id);
    if (request === undefined) return;
    pending.delete(message.id);
    if (message.kind === "rows") request.resolve(rowsFromColumns(message.columns, message.rows));
    else request.reject(new Error(message.message));
  });
  return (sql, params) =>
    new Promise<Row[]>((resolve, reject) => {
      lastId += 1;
      pending.set(lastId, { resolve, reject });
      worker.postMessage({ id: lastId, sql, params: params.map(toWorkerParam) });
    });
}

/** The adapter over the in-browser database worker, once this tab holds the database. */
export async function openBrowserDatabase(): Promise<BrowserOpenResult> {
  if (!(await acquireTabLock())) return { ok: false, reason: "in-another-tab" };
  const started = await startDatabaseWorkerWithRetry();
  if (!started.ok) {
    if (started.isLocked) return { ok: false, reason: "in-another-tab" };
    throw new Error(started.message);
  }
  const send = connectWorker(started.worker);
  const { adapter } = createAdapterCore(
    {
      query: (sql, params) => send(sql, params),
      exec: async (sql, params) => {
        await send(sql, params);
      },
    },
    // The worker answers one request at a time in arrival order, so reads need not wait for one another's answers.
    { beginStatement: "BEGIN", answersInOrder: true },
  );
  return { ok: true, adapter };
}
