import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import Database from "better-sqlite3";
import { getTableConfig, type SQLiteTable } from "drizzle-orm/sqlite-core";
import { afterAll, describe, expect, it } from "vitest";
import { migrations, runMigrations } from "./migrations";
import { openNodeDatabase, type NodeDatabase } from "./nodeAdapter";
import { areas, events, links, notes, noteUpdates, outbox, syncState, tasks } from "./schema";
import type { DatabaseAdapter } from "./types";

const directory = mkdtempSync(join(tmpdir(), "orbalune-migrations-"));
const opened: NodeDatabase[] = [];
let counter = 0;

function freshDatabase(): DatabaseAdapter {
  counter += 1;
  const database = openNodeDatabase(join(directory, `m${counter}.sqlite3`));
  opened.push(database);
  return database.adapter;
}

afterAll(() => {
  for (const database of opened) database.close();
  rmSync(directory, { recursive: true, force: true });
});

/** Counts the adapter calls made from outside and every statement run inside transactions. */
function spy(adapter: DatabaseAdapter) {
  const log = { outside: 0, transactions: 0, statements: [] as string[] };
  const spied: DatabaseAdapter = {
    query: (sql, params) => {
      log.outside += 1;
      return adapter.query(sql, params);
    },
    exec: (sql, params) => {
      log.outside += 1;
      return adapter.exec(sql, params);
    },
    transaction: (fn) => {
      log.transactions += 1;
      return adapter.transaction((view) =>
        fn({
          query: (sql, params) => view.query(sql, params),
          exec: (sql, params) => {
            log.statements.push(sql);
            return view.exec(sql, params);
          },
        }),
      );
    },
    onChange: (listener) => adapter.onChange(listener),
  };
  return { adapter: spied, log };
}

async function schemaOf(adapter: DatabaseAdapter): Promise<{ name: string; sql: unknown }[]> {
  const rows = await adapter.query(
    "SELECT name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY rowid",
  );
  return rows.map((row) => ({ name: String(row["name"]), sql: row["sql"] }));
}

async function userVersion(adapter: DatabaseAdapter): Promise<unknown> {
  return (await adapter.query("PRAGMA user_version"))[0]?.["user_version"];
}

// Renders a declaration in the layout the schema must have, independently of the migration text.
function renderTable(table: SQLiteTable): string[] {
  const config = getTableConfig(table);
  const definitions = config.columns.map((column) => {
    const clauses: string[] = [];
    if (column.primary) clauses.push("PRIMARY KEY");
    if ("autoIncrement" in column && column.autoIncrement === true) clauses.push("AUTOINCREMENT");
    if (column.hasDefault && column.default !== undefined) {
      const value: unknown = column.default;
      const literal =
        typeof value === "number" ? String(value) : `'${typeof value === "string" ? value : JSON.stringify(value)}'`;
      clauses.push(`DEFAULT ${literal}`);
    }
    if (column.notNull) clauses.push("NOT NULL");
    return `\t\`${column.name}\` ${column.getSQLType()}${clauses.length > 0 ? " " + clauses.join(" ") : ""}`;
  });
  const statements = [`CREATE TABLE \`${config.name}\` (\n${definitions.join(",\n")}\n);`];
  for (const index of config.indexes) {
    const columns = index.config.columns.map((column) => `\`${(column as { name: string }).name}\``).join(",");
    statements.push(
      `CREATE ${index.config.unique ? "UNIQUE " : ""}INDEX \`${index.config.name}\` ON \`${config.name}\` (${columns});`,
    );
  }
  return statements;
}

describe("schema text", () => {
  it("equals the DDL rendered from the table declarations, statement by statement", () => {
    const [first, second] = migrations;
    // Migration 1 creates its tables in this order, each followed by its indexes.
    expect(first).toEqual([areas, events, links, notes, outbox, syncState, tasks].flatMap(renderTable));
    expect(second).toEqual(renderTable(noteUpdates));
    expect(migrations).toHaveLength(2);
    expect(first).toHaveLength(17);
  });

  it("is what SQLite keeps, byte for byte", async () => {
    const adapter = freshDatabase();
    await runMigrations(adapter);
    const schema = await schemaOf(adapter);
    expect(schema.map((entry) => entry.sql)).toEqual(migrations.flat().map((statement) => statement.replace(/;$/, "")));
    expect(schema.filter((entry) => /^CREATE TABLE/.test(String(entry.sql)))).toHaveLength(8);
    expect(schema.filter((entry) => /^CREATE (UNIQUE )?INDEX/.test(String(entry.sql)))).toHaveLength(11);
  });
});

describe("runMigrations", () => {
  it("brings a new file to version 2 in one transaction, and a second run changes nothing", async () => {
    const { adapter, log } = spy(freshDatabase());
    const changes: string[][] = [];
    adapter.onChange((tables) => changes.push([...tables]));
    await runMigrations(adapter);
    expect({ outside: log.outside, transactions: log.transactions }).toEqual({ outside: 1, transactions: 1 });
    expect(log.statements).toEqual([...migrations[0]!, "PRAGMA user_version = 1", ...migrations[1]!, "PRAGMA user_version = 2"]);
    expect(await userVersion(adapter)).toBe(2);
    const before = await schemaOf(adapter);

    log.statements.length = 0;
    await runMigrations(adapter);
    expect(log.statements).toEqual([]);
    expect(log.transactions).toBe(1);
    expect(await schemaOf(adapter)).toEqual(before);
    expect(await userVersion(adapter)).toBe(2);
    expect(changes).toEqual([]);
  });

  it("checks a current file without waiting for another connection's write", async () => {
    const file = join(directory, "held.sqlite3");
    const first = openNodeDatabase(file);
    opened.push(first);
    await runMigrations(first.adapter);
    const writer = new Database(file);
    writer.pragma("busy_timeout = 10000");
    writer.exec("BEGIN IMMEDIATE");
    try {
      const second = openNodeDatabase(file);
      opened.push(second);
      await runMigrations(second.adapter);
      expect(await userVersion(second.adapter)).toBe(migrations.length);
    } finally {
      writer.exec("ROLLBACK");
      writer.close();
    }
  });

  it("runs only the second migration on a file at version 1", async () => {
    const { adapter, log } = spy(freshDatabase());
    for (const statement of migrations[0]!) await adapter.exec(statement);
    await adapter.exec("PRAGMA user_version = 1");
    await adapter.exec("INSERT INTO tasks (id, title) VALUES ('t1', 'kept')");
    log.statements.length = 0;
    await runMigrations(adapter);
    expect(log.statements).toEqual([...migrations[1]!, "PRAGMA user_version = 2"]);
    expect(await userVersion(adapter)).toBe(2);
    expect(await adapter.query("SELECT title FROM tasks")).toEqual([{ title: "kept" }]);
  });

  it("leaves a file from a newer version unchanged and usable", async () => {
    const { adapter, log } = spy(freshDatabase());
    await runMigrations(adapter);
    await adapter.exec("CREATE TABLE later_feature (id TEXT)");
    await adapter.exec("PRAGMA user_version = 3");
    const before = await schemaOf(adapter);
    log.statements.length = 0;
    await runMigrations(adapter);
    expect(log.statements).toEqual([]);
    expect(await userVersion(adapter)).toBe(3);
    expect(await schemaOf(adapter)).toEqual(before);
    await adapter.exec("INSERT INTO areas (id, name) VALUES ('a1', 'Home')");
  });

  it("rolls the whole migration back when a statement fails", async () => {
    // A file whose user_version was reset while its tables stayed: migration 1 fails at tasks.
    const adapter = freshDatabase();
    await adapter.exec("CREATE TABLE `tasks` (id TEXT)");
    await expect(runMigrations(adapter)).rejects.toThrow("table `tasks` already exists");
    expect(await schemaOf(adapter)).toEqual([{ name: "tasks", sql: "CREATE TABLE `tasks` (id TEXT)" }]);
    expect(await userVersion(adapter)).toBe(0);
  });
});
