import { tableSpec } from "./syncedTables";
import type { SqlParam } from "./types";

// Table names are spliced into the text only after tableSpec has checked them against the fixed
// list; every value goes through a placeholder.

export interface SqlStatement {
  sql: string;
  params: SqlParam[];
}

export function selectRowsSql(table: string, ids: readonly string[]): SqlStatement {
  const { name } = tableSpec(table);
  return { sql: `SELECT * FROM ${name} WHERE id IN (${ids.map(() => "?").join(", ")})`, params: [...ids] };
}

/** Inserts or updates the stored columns present as keys of row; other keys are ignored. */
export function upsertRowSql(table: string, row: Readonly<Record<string, SqlParam | undefined>>): SqlStatement {
  const spec = tableSpec(table);
  const chosen = spec.storedColumns.filter((column) => Object.hasOwn(row, column));
  const updates = chosen.filter((column) => column !== "id").map((column) => `${column} = excluded.${column}`);
  return {
    sql:
      `INSERT INTO ${spec.name} (${chosen.join(", ")}) VALUES (${chosen.map(() => "?").join(", ")})` +
      ` ON CONFLICT(id) DO UPDATE SET ${updates.join(", ")}`,
    params: chosen.map((column) => row[column] ?? null),
  };
}

export function deleteRowSql(table: string, id: string): SqlStatement {
  const { name } = tableSpec(table);
  return { sql: `DELETE FROM ${name} WHERE id = ?`, params: [id] };
}
