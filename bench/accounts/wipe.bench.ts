// The local wipe on the Node adapter over a SQLite file (WAL): every row of the eight tables deleted
// in one transaction, for a well-used device (10,000 tasks, 2,000 notes, 2,000 events, 10,000
// outbox entries and 4,000 stored note updates of 2 KiB); beside the floor of one plain DELETE of
// the largest table alone. Figures go to stdout; bench/README.md keeps the latest ones.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, expect, it } from "vitest";
import { wipeLocalData } from "../../app/src/account/localWipe";
import { runMigrations } from "../../app/src/database/migrations";
import { openNodeDatabase, type NodeDatabase } from "../../app/src/database/nodeAdapter";
import type { DatabaseAdapter } from "../../app/src/database/types";

const runs = 9;
const directory = mkdtempSync(join(tmpdir(), "orbalune-wipe-bench-"));
const opened: NodeDatabase[] = [];

afterAll(() => {
  for (const database of opened) database.close();
  rmSync(directory, { recursive: true, force: true });
});

function collectGarbage(): void {
  (globalThis as { gc?: () => void }).gc?.();
}

function median(values: number[]): string {
  const sorted = [...values].sort((a, b) => a - b);
  return `${sorted[Math.floor(sorted.length / 2)]!.toFixed(1)} ms (${sorted[0]!.toFixed(1)}–${sorted[sorted.length - 1]!.toFixed(1)})`;
}

async function filledDatabase(name: string): Promise<DatabaseAdapter> {
  const database = openNodeDatabase(join(directory, `${name}.sqlite3`));
  opened.push(database);
  const db = database.adapter;
  await runMigrations(db);
  await db.transaction(async (view) => {
    const blob = new Uint8Array(2048).fill(7);
    for (let i = 0; i < 10_000; i++) {
      await view.exec("INSERT INTO tasks (id, title, sort_key) VALUES (?, ?, ?)", [`t${i}`, `Task ${i} with an ordinary title`, `a${i}`]);
      await view.exec("INSERT INTO outbox (id, batch_id, change) VALUES (?, ?, ?)", [`c${i}`, `b${i % 100}`, `{"table":"tasks","rowId":"t${i}"}`]);
    }
    for (let i = 0; i < 2_000; i++) {
      await view.exec("INSERT INTO notes (id, title, body_text) VALUES (?, ?, ?)", [`n${i}`, `Note ${i}`, "Some text ".repeat(50)]);
      await view.exec("INSERT INTO events (id, title) VALUES (?, ?)", [`e${i}`, `Event ${i}`]);
    }
    for (let i = 0; i < 4_000; i++) await view.exec("INSERT INTO note_updates (note_id, data) VALUES (?, ?)", [`n${i % 2000}`, blob]);
  });
  return db;
}

it("wipes a well-used device's database in one transaction", async () => {
  const wipes: number[] = [];
  const floor: number[] = [];
  for (let run = 0; run <= runs; run++) {
    const db = await filledDatabase(`wipe-${run}`);
    collectGarbage();
    let started = performance.now();
    await wipeLocalData(db);
    const wipe = performance.now() - started;
    expect(Number((await db.query("SELECT COUNT(*) AS n FROM tasks"))[0]!["n"])).toBe(0);

    const other = await filledDatabase(`floor-${run}`);
    collectGarbage();
    started = performance.now();
    await other.exec("DELETE FROM tasks");
    const bare = performance.now() - started;
    if (run > 0) {
      wipes.push(wipe);
      floor.push(bare);
    }
  }
  console.log(`wipe of 28,000 rows in eight tables: ${median(wipes)}\nfloor, DELETE of 10,000 tasks alone: ${median(floor)}`);
});
