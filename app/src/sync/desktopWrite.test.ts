import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, expect, it } from "vitest";
import { createFakeShell } from "../../tests/support/fakeShell";
import { openDesktopDatabase } from "../database/desktopAdapter";
import { runMigrations } from "../database/migrations";
import { writeLocal } from "./writePath";

const directory = mkdtempSync(join(tmpdir(), "orbalune-desktop-write-"));
const shell = createFakeShell(join(directory, "orbalune.sqlite3"));
afterAll(() => {
  shell.close();
  rmSync(directory, { recursive: true, force: true });
});

it("on the desktop a write is BEGIN IMMEDIATE, its statements and COMMIT on the window's connection; a failed one rolls back", async () => {
  const window = shell.window("main");
  const db = await openDesktopDatabase({
    invoke: (command, args) => window.invoke(command, args),
    listen: (event, handler) => window.listen(event, handler),
    emit: async (event, payload) => {
      await window.invoke("plugin:event|emit", { event, payload });
    },
  });
  await runMigrations(db);
  const options = { deviceId: "device-a", actor: "user-1", now: () => 1_700_000_000_000 };
  const statementsFrom = (from: number) =>
    shell.calls
      .slice(from)
      .filter((call) => call.command.startsWith("db_"))
      .map((call) => ({ label: call.label, command: call.command, sql: (call.args as { sql: string }).sql }));

  const before = shell.calls.length;
  await writeLocal(db, [{ table: "tasks", row: { id: "t1", created_at: 1, title: "x" } }], options);
  const written = statementsFrom(before);
  expect(written[0]).toEqual({ label: "main", command: "db_exec", sql: "BEGIN IMMEDIATE" });
  expect(written.at(-1)).toEqual({ label: "main", command: "db_exec", sql: "COMMIT" });
  expect(written.every((statement) => statement.label === "main")).toBe(true);
  expect(written.map((statement) => statement.sql.split(" ")[0])).toEqual([
    "BEGIN",
    "SELECT",
    "SELECT",
    "INSERT",
    "INSERT",
    "INSERT",
    "COMMIT",
  ]);

  const failedFrom = shell.calls.length;
  await expect(
    writeLocal(db, [{ table: "tasks", row: { id: "t2", title: "no created_at" } }], options),
  ).rejects.toThrow("a new tasks row needs created_at");
  expect(statementsFrom(failedFrom).map((statement) => statement.sql)).toEqual([
    "BEGIN IMMEDIATE",
    expect.stringMatching(/^SELECT \* FROM tasks/),
    "SELECT value FROM sync_state WHERE key = ?",
    "ROLLBACK",
  ]);
  expect(await db.query("SELECT id, title FROM tasks")).toEqual([{ id: "t1", title: "x" }]);
});
