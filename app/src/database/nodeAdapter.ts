// A DatabaseAdapter over a real SQLite file in Node, for tests of the code above the adapter.
// Never imported by the web build.
import Database from "better-sqlite3";
import { createAdapterCore } from "./adapterCore";
import type { DatabaseAdapter, Row, SqlParam, SqlValue } from "./types";

export interface NodeDatabase {
  adapter: DatabaseAdapter;
  close(): void;
}

function toEngineParam(value: SqlParam | undefined): string | number | bigint | Buffer | null {
  if (typeof value === "boolean") return value ? 1 : 0;
  if (value instanceof Uint8Array) return Buffer.from(value.buffer, value.byteOffset, value.byteLength);
  return value ?? null;
}

function toCellValue(value: unknown): SqlValue {
  if (typeof value === "string" || typeof value === "number" || value === null) return value;
  if (typeof value === "bigint") return Number(value);
  // Copy out of the engine's Buffer so callers see a plain byte array of their own.
  if (value instanceof Uint8Array) return new Uint8Array(value);
  return null;
}

/** Opens (or creates) a database file, or ":memory:", with the same contract as the app's adapters. */
export function openNodeDatabase(filename: string): NodeDatabase {
  const engine = new Database(filename);
  engine.pragma("journal_mode = WAL");
  engine.pragma("busy_timeout = 10000");

  function run(sql: string, params: readonly SqlParam[]): Row[] {
    const statement = engine.prepare(sql);
    const bound = params.map(toEngineParam);
    if (!statement.reader) {
      statement.run(...bound);
      return [];
    }
    // Array rows keep both values of two same-named columns; the later one wins as elsewhere.
    const names = statement.columns().map((column) => column.name);
    return (statement.raw(true).all(...bound) as unknown[][]).map((values) => {
      const row: Row = {};
      names.forEach((name, index) => {
        row[name] = toCellValue(values[index]);
      });
      return row;
    });
  }

  const { adapter } = createAdapterCore(
    {
      query: async (sql, params) => run(sql, params),
      exec: async (sql, params) => {
        run(sql, params);
      },
    },
    { beginStatement: "BEGIN IMMEDIATE" },
  );
  return { adapter, close: () => engine.close() };
}
