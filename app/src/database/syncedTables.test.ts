import { sql } from "drizzle-orm";
import { blob, integer, sqliteTable, text } from "drizzle-orm/sqlite-core";
import { describe, expect, it } from "vitest";
import { openNodeDatabase } from "./nodeAdapter";
import { migrations } from "./migrations";
import { deleteRowSql, selectRowsSql, upsertRowSql } from "./rowSql";
import { buildTableSpec, columnSpec, isSyncedTable, syncedTables, tableSpec } from "./syncedTables";

describe("synced-table metadata", () => {
  it("lists the five synced tables in order, and only those", () => {
    expect(syncedTables).toEqual(["areas", "events", "tasks", "notes", "links"]);
    expect(["areas", "links", "outbox", "sync_state", "note_updates", "tasks2"].map(isSyncedTable)).toEqual([
      true,
      true,
      false,
      false,
      false,
      false,
    ]);
  });

  it("gives the cell columns of each table with kind, nullability and default", () => {
    const base = [
      ["created_at", "integer", false, 0],
      ["updated_at", "integer", false, 0],
      ["deleted_at", "integer", true, null],
      ["source", "text", false, "local"],
      ["external_id", "text", true, null],
    ];
    const areaId = ["area_id", "text", true, null];
    const expected: Record<string, unknown[][]> = {
      areas: [...base, ["name", "text", false, ""], ["color", "text", false, "gray"], ["sort_key", "text", false, ""]],
      events: [
        ...base,
        areaId,
        ["title", "text", false, ""],
        ["location", "text", true, null],
        ["all_day", "integer", false, 0],
        ["start_at", "integer", true, null],
        ["end_at", "integer", true, null],
        ["start_date", "text", true, null],
        ["end_date", "text", true, null],
        ["tz", "text", true, null],
        ["rrule", "text", true, null],
        ["status", "text", false, "confirmed"],
        ["reminders", "json", false, "[]"],
        ["series_id", "text", true, null],
        ["recurrence_id", "text", true, null],
        ["split_from_id", "text", true, null],
      ],
      tasks: [
        ...base,
        areaId,
        ["title", "text", false, ""],
        ["done_at", "integer", true, null],
        ["due_date", "text", true, null],
        ["due_at", "integer", true, null],
        ["due_tz", "text", true, null],
        ["sched_start_at", "integer", true, null],
        ["sched_end_at", "integer", true, null],
        ["sched_tz", "text", true, null],
        ["rrule", "text", true, null],
        ["repeat_from", "text", false, "due"],
        ["series_id", "text", true, null],
        ["sort_key", "text", false, ""],
        ["reminders", "json", false, "[]"],
      ],
      notes: [...base, areaId, ["title", "text", false, ""], ["pinned", "integer", false, 0]],
      links: [
        ...base,
        areaId,
        ["from_type", "text", false, "note"],
        ["from_id", "text", false, ""],
        ["to_type", "text", false, "note"],
        ["to_id", "text", false, ""],
        ["kind", "text", false, "attached"],
        ["recurrence_id", "text", true, null],
      ],
    };
    for (const table of syncedTables) {
      const columns = tableSpec(table).columns.map((spec) => [spec.name, spec.kind, spec.isNullable, spec.defaultValue]);
      expect(columns, table).toEqual(expected[table]);
    }
  });

  it("stores every column the migration creates, local-only ones included, in table order", async () => {
    const { adapter, close } = openNodeDatabase(":memory:");
    for (const statement of migrations.flat()) await adapter.exec(statement);
    for (const table of syncedTables) {
      const columns = (await adapter.query(`SELECT name FROM pragma_table_info('${table}') ORDER BY cid`)).map(
        (row) => row["name"],
      );
      expect(tableSpec(table).storedColumns, table).toEqual(columns);
    }
    close();
  });

  it("has no cell for local-only columns and throws for other tables", () => {
    expect(columnSpec("notes", "body_text")).toBeUndefined();
    expect(columnSpec("tasks", "clock")).toBeUndefined();
    expect(columnSpec("tasks", "id")).toBeUndefined();
    expect(columnSpec("tasks", "no_such_column")).toBeUndefined();
    expect(columnSpec("tasks", "title")?.kind).toBe("text");
    expect(() => tableSpec("outbox")).toThrow("unknown table outbox");
    expect(() => columnSpec("sync_state", "key")).toThrow("unknown table sync_state");
  });

  it.each([
    ["a blob column", { data: blob("data", { mode: "buffer" }) }, "column data has an unsupported type blob"],
    ["a required column without default", { title: text("title").notNull() }, "column title is required and has no default"],
    ["a boolean column", { done: integer("done", { mode: "boolean" }).default(true) }, "column done has an unsupported type integer"],
    ["an SQL default", { title: text("title").default(sql`CURRENT_TIMESTAMP`) }, "column title has an unsupported default"],
  ])("refuses a declaration with %s", (_, columns, message) => {
    const table = sqliteTable("bad", { id: text("id").primaryKey(), ...columns });
    expect(() => buildTableSpec(table)).toThrow(message);
  });
});

describe("row statements", () => {
  it("selects rows by id, with an empty list accepted by the engine", async () => {
    expect(selectRowsSql("tasks", ["a", "b"])).toEqual({ sql: "SELECT * FROM tasks WHERE id IN (?, ?)", params: ["a", "b"] });
    const { adapter, close } = openNodeDatabase(":memory:");
    for (const statement of migrations.flat()) await adapter.exec(statement);
    const empty = selectRowsSql("tasks", []);
    expect(empty.sql).toBe("SELECT * FROM tasks WHERE id IN ()");
    expect(await adapter.query(empty.sql, empty.params)).toEqual([]);
    close();
  });

  it("upserts the stored columns present in the row, in table order", () => {
    expect(upsertRowSql("notes", { title: "T", isPinned: 1, id: "n1", body_text: "b", pinned: undefined })).toEqual({
      sql:
        "INSERT INTO notes (id, title, pinned, body_text) VALUES (?, ?, ?, ?) " +
        "ON CONFLICT(id) DO UPDATE SET title = excluded.title, pinned = excluded.pinned, body_text = excluded.body_text",
      params: ["n1", "T", null, "b"],
    });
  });

  it("upserts into a real table: insert, then update on conflict", async () => {
    const { adapter, close } = openNodeDatabase(":memory:");
    for (const statement of migrations.flat()) await adapter.exec(statement);
    for (const title of ["first", "second"]) {
      const { sql, params } = upsertRowSql("areas", { id: "a1", name: title, created_at: 5 });
      await adapter.exec(sql, params);
    }
    expect(await adapter.query("SELECT id, name, created_at, color FROM areas")).toEqual([
      { id: "a1", name: "second", created_at: 5, color: "gray" },
    ]);
    close();
  });

  it("deletes by id and refuses tables that are not synced", () => {
    expect(deleteRowSql("links", "l1")).toEqual({ sql: "DELETE FROM links WHERE id = ?", params: ["l1"] });
    for (const build of [
      () => selectRowsSql("outbox; DROP TABLE tasks", []),
      () => upsertRowSql("sync_state", { key: "k" }),
      () => deleteRowSql("tasks WHERE 1 OR id", "x"),
    ]) {
      expect(build).toThrow(/^unknown table /);
    }
  });
});
