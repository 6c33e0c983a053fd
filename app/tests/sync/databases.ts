// Migrated SQLite files in a temporary folder for the sync tests, closed and removed afterwards.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll } from "vitest";
import { runMigrations } from "../../src/database/migrations";
import { openNodeDatabase, type NodeDatabase } from "../../src/database/nodeAdapter";
import { syncedTables } from "../../src/database/syncedTables";
import type { DatabaseAdapter, Row } from "../../src/database/types";

/** Opens migrated files; the same name again gives a second connection to that file (another window). */
export function migratedDatabases(prefix: string): (name?: string) => Promise<DatabaseAdapter> {
  const directory = mkdtempSync(join(tmpdir(), `orbalune-${prefix}-`));
  const opened: NodeDatabase[] = [];
  afterAll(() => {
    for (const database of opened) database.close();
    rmSync(directory, { recursive: true, force: true });
  });
  return async (name = `db${opened.length}`) => {
    const database = openNodeDatabase(join(directory, `${name}.sqlite3`));
    opened.push(database);
    await runMigrations(database.adapter);
    return database.adapter;
  };
}

export interface Snapshot {
  rows: Record<string, Row[]>;
  outbox: Row[];
  syncState: Row[];
}

/** Everything the sync engine owns, in a stable order. */
export async function snapshot(db: DatabaseAdapter): Promise<Snapshot> {
  const rows: Record<string, Row[]> = {};
  for (const table of syncedTables) rows[table] = await db.query(`SELECT * FROM ${table} ORDER BY id`);
  return {
    rows,
    outbox: await db.query("SELECT * FROM outbox ORDER BY position"),
    syncState: await db.query("SELECT * FROM sync_state ORDER BY key"),
  };
}

export async function syncValue(db: DatabaseAdapter, key: string): Promise<string | undefined> {
  const value = (await db.query("SELECT value FROM sync_state WHERE key = ?", [key]))[0]?.["value"];
  return typeof value === "string" ? value : undefined;
}
