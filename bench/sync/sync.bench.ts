// Sync core speed on the Node adapter over a SQLite file (WAL): one "changes" message of 10,000
// cells (1,000 rows × 10 columns), validated and merged in one transaction, and 1,000 local
// single-field saves, each its own transaction; beside the floor of the same rows written by plain
// INSERTs in one transaction. Figures go to stdout; bench/README.md keeps the latest ones.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, expect, it } from "vitest";
import type { Task } from "../../app/src/database/entities";
import { runMigrations } from "../../app/src/database/migrations";
import { openNodeDatabase, type NodeDatabase } from "../../app/src/database/nodeAdapter";
import type { DatabaseAdapter } from "../../app/src/database/types";
import { formatHlc } from "../../app/src/sync/hlc";
import { applyChanges } from "../../app/src/sync/merge";
import { parseServerMessage, type Change } from "../../app/src/sync/messages";
import { createSave } from "../../app/src/sync/save";
import { writeLocal } from "../../app/src/sync/writePath";

const runs = 15;
const rowCount = 1000;
const T = 1_700_000_000_000;
const directory = mkdtempSync(join(tmpdir(), "orbalune-sync-bench-"));
const opened: NodeDatabase[] = [];

afterAll(() => {
  for (const database of opened) database.close();
  rmSync(directory, { recursive: true, force: true });
});

async function freshDatabase(name: string): Promise<DatabaseAdapter> {
  const database = openNodeDatabase(join(directory, `${name}.sqlite3`));
  opened.push(database);
  await runMigrations(database.adapter);
  return database.adapter;
}

// Ten columns of ordinary values: what a task created elsewhere carries.
function rowValues(index: number, wall: number): [string, string | number][] {
  return [
    ["created_at", wall],
    ["updated_at", wall],
    ["title", `Task number ${index} with a title of ordinary length`],
    ["area_id", `area-${index % 7}`],
    ["due_date", "2025-03-01"],
    ["sort_key", `a${index}`],
    ["reminders", '[{"kind":"beforeStart","minutes":10}]'],
    ["rrule", "FREQ=WEEKLY;BYDAY=MO"],
    ["repeat_from", "completion"],
    ["sched_tz", "Europe/Berlin"],
  ];
}

function remoteMessage(wall: number, afterSeq: number): unknown {
  const changes: Change[] = [];
  let counter = 0;
  for (let index = 0; index < rowCount; index += 1) {
    for (const [column, value] of rowValues(index, wall)) {
      changes.push({
        id: `c-${wall}-${index}-${column}`,
        table: "tasks",
        rowId: `task-${index}`,
        column,
        value,
        hlc: formatHlc({ wall, counter: counter++ % 0x10000, deviceId: "6f1c2a9e-1b7d-4c3a-9e55-0d2f4b8a7c61" }),
        deviceId: "6f1c2a9e-1b7d-4c3a-9e55-0d2f4b8a7c61",
        actor: "user-1",
        batchId: `b-${wall}-${index}`,
      });
    }
  }
  // As it arrives: parsed JSON text.
  return JSON.parse(JSON.stringify({ type: "changes", afterSeq, seq: afterSeq + 1, changes }));
}

/** Collects garbage left by earlier work, when the runner allows it. */
function settle(): void {
  (globalThis as { gc?: () => void }).gc?.();
}

function summary(values: number[]): { median: number; min: number; max: number } {
  const sorted = [...values].sort((a, b) => a - b);
  return { median: sorted[Math.floor(sorted.length / 2)]!, min: sorted[0]!, max: sorted[sorted.length - 1]! };
}

const format = (values: number[]) => {
  const { median, min, max } = summary(values);
  return `${median.toFixed(1)} ms (${min.toFixed(1)}–${max.toFixed(1)})`;
};

async function mergeMessage(db: DatabaseAdapter, raw: unknown, lastSeq: number): Promise<number> {
  const parsed = parseServerMessage(raw);
  if (!parsed.ok || parsed.value.type !== "changes") throw new Error("bench message failed validation");
  const message = parsed.value;
  return db.transaction((tx) => applyChanges({ tx, message, lastSeq, deviceId: "bench-device", now: T }));
}

async function plainInserts(db: DatabaseAdapter, wall: number): Promise<void> {
  const columns = ["id", "clock", ...rowValues(0, wall).map(([column]) => column)];
  const sql = `INSERT INTO tasks (${columns.join(", ")}) VALUES (${columns.map(() => "?").join(", ")})`;
  await db.transaction(async (tx) => {
    for (let index = 0; index < rowCount; index += 1) {
      await tx.exec(sql, [`task-${index}`, "{}", ...rowValues(index, wall).map(([, value]) => value)]);
    }
  });
}

it("merge of 10,000 remote cells beside plain inserts", async () => {
  const db = await freshDatabase("merge");
  const floor: number[] = [];
  const mergeNew: number[] = [];
  const mergeOver: number[] = [];
  const validate: number[] = [];
  for (let run = 0; run < runs + 1; run += 1) {
    const wall = T + run * 1000;
    const first = remoteMessage(wall, 0);
    const second = remoteMessage(wall + 500, 1);

    await db.exec("DELETE FROM tasks");
    settle();
    let began = performance.now();
    await plainInserts(db, wall);
    const floorMs = performance.now() - began;

    await db.exec("DELETE FROM tasks");
    await db.exec("DELETE FROM sync_state");
    settle();
    began = performance.now();
    parseServerMessage(first);
    const validateMs = performance.now() - began;
    settle();
    began = performance.now();
    const seq = await mergeMessage(db, first, 0);
    const newMs = performance.now() - began;
    settle();
    began = performance.now();
    await mergeMessage(db, second, seq);
    const overMs = performance.now() - began;

    if (run === 0) continue; // warm-up
    floor.push(floorMs);
    mergeNew.push(newMs);
    mergeOver.push(overMs);
    validate.push(validateMs);
  }
  expect((await db.query("SELECT count(*) AS n FROM tasks"))[0]!["n"]).toBe(rowCount);
  const ratio = summary(mergeNew).median / summary(floor).median;
  // The fastest runs are the least disturbed by other work on the machine.
  const bestRatio = summary(mergeNew).min / summary(floor).min;
  console.log(
    `[sync bench] floor, 1,000 plain INSERTs in one transaction: ${format(floor)}\n` +
      `[sync bench] merge of 10,000 cells making 1,000 new rows (validation included): ${format(mergeNew)}, ${ratio.toFixed(2)}× the floor (fastest runs: ${bestRatio.toFixed(2)}×)\n` +
      `[sync bench] merge of 10,000 newer cells over the 1,000 stored rows: ${format(mergeOver)}, ` +
      `${(summary(mergeOver).median / summary(floor).median).toFixed(2)}× the floor\n` +
      `[sync bench] of which validation of the message: ${format(validate)}`,
  );
});

it("1,000 local single-field saves", async () => {
  const db = await freshDatabase("saves");
  let now = T;
  const save = createSave(async (writes) => {
    await writeLocal(db, writes, { deviceId: "bench-device", actor: "user-1", now: () => now });
  });
  const tasks: Task[] = Array.from({ length: rowCount }, (_, index) => ({
    id: `task-${index}`,
    createdAt: T,
    updatedAt: T,
    source: "local",
    title: `Task number ${index}`,
    repeatFrom: "due",
    sortKey: `a${index}`,
    reminders: [],
  }));
  await save.tasks(tasks);
  const queuedBefore = (await db.query("SELECT count(*) AS n FROM outbox"))[0]!["n"] as number;
  const saves: number[] = [];
  const updates: number[] = [];
  for (let run = 0; run < runs + 1; run += 1) {
    settle();
    let began = performance.now();
    for (const task of tasks) {
      now += 1;
      await save.tasks([{ ...task, title: `${task.title} (${run})` }], { changed: ["title"] });
    }
    const savesMs = performance.now() - began;
    settle();
    began = performance.now();
    for (const task of tasks)
      await db.exec("UPDATE tasks SET title = ? WHERE id = ?", [`${task.title} [${run}]`, task.id]);
    const updatesMs = performance.now() - began;
    if (run === 0) continue;
    saves.push(savesMs);
    updates.push(updatesMs);
  }
  expect((await db.query("SELECT count(*) AS n FROM outbox"))[0]!["n"]).toBe(queuedBefore + rowCount * (runs + 1));
  console.log(
    `[sync bench] 1,000 single-field saves, each its own transaction: ${format(saves)} ` +
      `(${(summary(saves).median / rowCount).toFixed(3)} ms a save)\n` +
      `[sync bench] 1,000 plain single-row UPDATEs, each its own write: ${format(updates)}, saves at ` +
      `${(summary(saves).median / summary(updates).median).toFixed(2)}× that`,
  );
});
