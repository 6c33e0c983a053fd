import { describe, expect, it } from "vitest";
import { writtenTable } from "./writtenTable";

describe("writtenTable", () => {
  it.each([
    ["INSERT INTO tasks (id) VALUES (?)", "tasks"],
    ["  \n\tinsert   into\nTasks VALUES (1)", "Tasks"],
    ["INSERT OR REPLACE INTO `tasks` (id) VALUES (?)", "tasks"],
    ["insert or ignore into \"sync_state\" VALUES (1)", "sync_state"],
    ["REPLACE INTO [note_updates] VALUES (1)", "note_updates"],
    ["update OR IGNORE tasks set title = ''", "tasks"],
    ["UPDATE areas SET name = ?", "areas"],
    ["UPDATE orders SET x = 1", "orders"],
    ["UPDATE or_queue SET x = 1", "or_queue"],
    ["DELETE FROM areas", "areas"],
    ["INSERT INTO outbox (id) VALUES (?) ON CONFLICT(id) DO UPDATE SET id = excluded.id", "outbox"],
    ["SELECT * FROM tasks", undefined],
    ["CREATE TABLE `tasks` (`id` text)", undefined],
    ["PRAGMA user_version", undefined],
    ["PRAGMA user_version = 2", undefined],
    ["WITH t AS (SELECT 1) INSERT INTO tasks SELECT * FROM t", undefined],
    ["DELETE areas", undefined],
    ["", undefined],
  ])("%j names %s", (sql, table) => {
    expect(writtenTable(sql)).toBe(table);
  });
});
