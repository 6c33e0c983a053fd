/** A parameter or cell value. Byte arrays are blobs. */
export type SqlValue = string | number | null | Uint8Array;

/** A parameter as callers may pass it; booleans are stored as 0 and 1. */
export type SqlParam = SqlValue | boolean;

/** One result row: column name → value. */
export type Row = Record<string, SqlValue>;

/**
 * `rowIds`, when given, are the ids of every row the statement writes; a change notification
 * then names them, so live queries can read those rows again instead of the whole table.
 */
export type ExecFunction = (sql: string, params?: readonly SqlParam[], rowIds?: readonly string[]) => Promise<void>;

/** The query/exec pair that a running transaction hands to its function. */
export interface TransactionView {
  query(sql: string, params?: readonly SqlParam[]): Promise<Row[]>;
  exec: ExecFunction;
}

/** Per table, the ids of the rows written, for the tables whose every write named its rows. */
export type WrittenRows = ReadonlyMap<string, ReadonlySet<string>>;

/** `rows` lacks a written table when some write to it did not name its rows. */
export type ChangeListener = (tables: ReadonlySet<string>, rows: WrittenRows) => void;

/**
 * The one data interface of the application. Operations run one at a time in call order; inside
 * `transaction` only the view may be used (an adapter call awaited there waits forever).
 */
export interface DatabaseAdapter {
  query(sql: string, params?: readonly SqlParam[]): Promise<Row[]>;
  exec: ExecFunction;
  transaction<T>(fn: (view: TransactionView) => Promise<T>): Promise<T>;
  onChange(listener: ChangeListener): () => void;
}
