/** A parameter or cell value. Byte arrays are blobs. */
export type SqlValue = string | number | null | Uint8Array;

/** A parameter as callers may pass it; booleans are stored as 0 and 1. */
export type SqlParam = SqlValue | boolean;

/** One result row: column name → value. */
export type Row = Record<string, SqlValue>;

/** The query/exec pair that a running transaction hands to its function. */
export interface TransactionView {
  query(sql: string, params?: readonly SqlParam[]): Promise<Row[]>;
  exec(sql: string, params?: readonly SqlParam[]): Promise<void>;
}

export type ChangeListener = (tables: ReadonlySet<string>) => void;

/**
 * The one data interface of the application. Operations run one at a time in call order; inside
 * `transaction` only the view may be used (an adapter call awaited there waits forever).
 */
export interface DatabaseAdapter {
  query(sql: string, params?: readonly SqlParam[]): Promise<Row[]>;
  exec(sql: string, params?: readonly SqlParam[]): Promise<void>;
  transaction<T>(fn: (view: TransactionView) => Promise<T>): Promise<T>;
  onChange(listener: ChangeListener): () => void;
}
