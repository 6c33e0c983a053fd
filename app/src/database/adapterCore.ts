import { createSerialQueue } from "./serialQueue";
import type { ChangeListener, DatabaseAdapter, Row, SqlParam, TransactionView } from "./types";
import { writtenTable } from "./writtenTable";

/** Runs one statement on the underlying connection, unqueued. */
export interface StatementRunner {
  query(sql: string, params: readonly SqlParam[]): Promise<Row[]>;
  exec(sql: string, params: readonly SqlParam[]): Promise<void>;
}

export interface AdapterCoreOptions {
  /** The statement that opens each transaction. */
  beginStatement: string;
  /** Called after the local listeners for every non-empty set of written tables. */
  afterLocalNotify?: (tables: ReadonlySet<string>) => void;
}

export interface AdapterCore {
  adapter: DatabaseAdapter;
  /** Calls this adapter's listeners, in registration order (used for other windows' writes too). */
  notifyListeners(tables: ReadonlySet<string>): void;
}

/** The queue, write tracking, transactions and listeners that every adapter shares. */
export function createAdapterCore(runner: StatementRunner, options: AdapterCoreOptions): AdapterCore {
  const queue = createSerialQueue();
  const listeners = new Set<ChangeListener>();

  function notifyListeners(tables: ReadonlySet<string>): void {
    for (const listener of [...listeners]) {
      try {
        listener(tables);
      } catch (error) {
        // A faulty listener must not turn a committed write into a failure, nor starve the others;
        // the page's error hooks still hear of it.
        if (typeof globalThis.reportError === "function") globalThis.reportError(error);
        else console.error(error);
      }
    }
  }

  function notifyWrite(tables: ReadonlySet<string>): void {
    if (tables.size === 0) return;
    notifyListeners(tables);
    options.afterLocalNotify?.(tables);
  }

  async function trackedExec(sql: string, params: readonly SqlParam[], written: Set<string>): Promise<void> {
    await runner.exec(sql, params);
    const table = writtenTable(sql);
    if (table !== undefined) written.add(table);
  }

  const adapter: DatabaseAdapter = {
    query(sql, params = []) {
      return queue.run(() => runner.query(sql, params));
    },
    exec(sql, params = []) {
      return queue.run(async () => {
        const written = new Set<string>();
        await trackedExec(sql, params, written);
        notifyWrite(written);
      });
    },
    transaction<T>(fn: (view: TransactionView) => Promise<T>): Promise<T> {
      return queue.run(async () => {
        await runner.exec(options.beginStatement, []);
        const written = new Set<string>();
        const view: TransactionView = {
          query: (sql, params = []) => runner.query(sql, params),
          exec: (sql, params = []) => trackedExec(sql, params, written),
        };
        let result: T;
        try {
          result = await fn(view);
          await runner.exec("COMMIT", []);
        } catch (failure) {
          await runner.exec("ROLLBACK", []);
          throw failure;
        }
        notifyWrite(written);
        return result;
      });
    },
    onChange(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
  return { adapter, notifyListeners };
}
