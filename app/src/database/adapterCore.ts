import { createSerialQueue } from "./serialQueue";
import type { ChangeListener, DatabaseAdapter, Row, SqlParam, TransactionView, WrittenRows } from "./types";
import { writtenTable } from "./writtenTable";

/** Runs one statement on the underlying connection, unqueued. */
export interface StatementRunner {
  query(sql: string, params: readonly SqlParam[]): Promise<Row[]>;
  exec(sql: string, params: readonly SqlParam[]): Promise<void>;
}

export interface AdapterCoreOptions {
  /** The statement that opens each transaction. */
  beginStatement: string;
  /**
   * The runner carries out statements in the order it is given them, whatever it is still
   * answering, so a read need not wait for the answer before it: it is sent as soon as its turn comes.
   */
  answersInOrder?: boolean;
  /** Called after the local listeners for every non-empty set of written tables. */
  afterLocalNotify?: (tables: ReadonlySet<string>, rows: WrittenRows) => void;
}

export interface AdapterCore {
  adapter: DatabaseAdapter;
  /** Calls this adapter's listeners, in registration order (used for other windows' writes too). */
  notifyListeners(tables: ReadonlySet<string>, rows?: WrittenRows): void;
}

/** What one write or transaction touched: per table the rows named, or nothing once a write named none. */
class WrittenSet {
  readonly tables = new Set<string>();
  private readonly rowsByTable = new Map<string, Set<string> | "unnamed">();

  add(table: string, rowIds: readonly string[] | undefined): void {
    this.tables.add(table);
    const known = this.rowsByTable.get(table);
    if (rowIds === undefined) this.rowsByTable.set(table, "unnamed");
    else if (known === undefined) this.rowsByTable.set(table, new Set(rowIds));
    else if (known !== "unnamed") for (const id of rowIds) known.add(id);
  }

  rows(): WrittenRows {
    const named = new Map<string, ReadonlySet<string>>();
    for (const [table, ids] of this.rowsByTable) if (ids !== "unnamed") named.set(table, ids);
    return named;
  }
}

const noRows: WrittenRows = new Map();

/** The queue, write tracking, transactions and listeners that every adapter shares. */
export function createAdapterCore(runner: StatementRunner, options: AdapterCoreOptions): AdapterCore {
  const queue = createSerialQueue();
  const listeners = new Set<ChangeListener>();

  function notifyListeners(tables: ReadonlySet<string>, rows: WrittenRows = noRows): void {
    for (const listener of [...listeners]) {
      try {
        listener(tables, rows);
      } catch (error) {
        // A faulty listener must not turn a committed write into a failure, nor starve the others;
        // the page's error hooks still hear of it.
        if (typeof globalThis.reportError === "function") globalThis.reportError(error);
        else console.error(error);
      }
    }
  }

  function notifyWrite(written: WrittenSet): void {
    if (written.tables.size === 0) return;
    const rows = written.rows();
    notifyListeners(written.tables, rows);
    options.afterLocalNotify?.(written.tables, rows);
  }

  async function trackedExec(
    sql: string,
    params: readonly SqlParam[],
    rowIds: readonly string[] | undefined,
    written: WrittenSet,
  ): Promise<void> {
    await runner.exec(sql, params);
    const table = writtenTable(sql);
    if (table !== undefined) written.add(table, rowIds);
  }

  const adapter: DatabaseAdapter = {
    query(sql, params = []) {
      const read = () => runner.query(sql, params);
      return options.answersInOrder === true ? queue.runSent(read) : queue.run(read);
    },
    exec(sql, params = [], rowIds) {
      return queue.run(async () => {
        const written = new WrittenSet();
        await trackedExec(sql, params, rowIds, written);
        notifyWrite(written);
      });
    },
    transaction<T>(fn: (view: TransactionView) => Promise<T>): Promise<T> {
      return queue.run(async () => {
        await runner.exec(options.beginStatement, []);
        const written = new WrittenSet();
        const view: TransactionView = {
          query: (sql, params = []) => runner.query(sql, params),
          exec: (sql, params = [], rowIds) => trackedExec(sql, params, rowIds, written),
        };
        let result: T;
        try {
          result = await fn(view);
          await runner.exec("COMMIT", []);
        } catch (failure) {
          // Some failures end the transaction themselves; the failure that caused it is what the caller needs.
          await runner.exec("ROLLBACK", []).catch(() => undefined);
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
