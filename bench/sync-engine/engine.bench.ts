// Sync engine end to end against the dev service (a child process on loopback): how long a second
// device takes to catch up on 10,000 changes, how long a write on one device takes to reach a live
// reload on the other, and what a window holding a 1 MB note document costs in memory.
// Figures go to stdout; bench/README.md keeps the latest ones.
import { afterAll, beforeAll, expect, it } from "vitest";
import * as Y from "yjs";
import type { DatabaseAdapter } from "../../app/src/database/types";
import { migratedDatabases } from "../../app/tests/sync/databases";
import { startDevService, type DevServiceProcess } from "../../app/tests/sync/devService";
import { openWindow, waitFor, type TestWindow } from "../../app/tests/sync/syncWindows";

const openDatabase = migratedDatabases("sync-engine-bench");
let service: DevServiceProcess;

beforeAll(async () => {
  service = await startDevService();
});
afterAll(async () => {
  await service?.stop();
});

const gc = () => (globalThis as { gc?: () => void }).gc?.();
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
const quantile = (values: number[], q: number) =>
  [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.ceil(q * values.length) - 1)]!;
const ms = (value: number) => `${value.toFixed(1)} ms`;

async function idle(window: TestWindow, what: string) {
  await waitFor(
    async () =>
      window.engine.status() === "idle" &&
      Number((await window.db.query("SELECT count(*) AS n FROM outbox"))[0]?.["n"]) === 0,
    { timeout: 120_000, what },
  );
}

/** 1,000 separate writes of one task with ten synced cells each. */
async function writeTenThousandChanges(window: TestWindow) {
  const now = Date.now();
  for (let index = 0; index < 1000; index += 1) {
    await window.engine.write([
      {
        table: "tasks",
        row: {
          id: `task-${index}`,
          created_at: now,
          updated_at: now,
          title: `Task number ${index}`,
          source: "import",
          sort_key: String(now + index).padStart(15, "0"),
          repeat_from: "completion",
          reminders: '[{"kind":"beforeStart","minutes":10}]',
          due_date: "2026-12-24",
          area_id: "area-1",
          rrule: "FREQ=WEEKLY",
        },
      },
    ]);
  }
}

it("a second device catches up on 10,000 changes", async () => {
  const email = "bench-catch-up@example.com";
  const writer = openWindow({ name: "W", db: await openDatabase(), device: await service.signIn(email), service });
  await writer.engine.start();
  await writeTenThousandChanges(writer);
  const logged = Number((await writer.db.query("SELECT count(*) AS n FROM outbox"))[0]?.["n"]);
  await idle(writer, "the writer to push everything");
  await writer.engine.stop();
  expect(service.cells((await service.signIn(email)).userId)).toHaveLength(10_000);

  const samples: number[] = [];
  for (let run = 0; run < 6; run += 1) {
    const reader = openWindow({
      name: `R${run}`,
      db: await openDatabase(),
      device: await service.signIn(email),
      service,
    });
    gc();
    const started = performance.now();
    await reader.engine.start();
    await idle(reader, "the reader to catch up");
    const elapsed = performance.now() - started;
    await reader.engine.stop();
    expect(await reader.db.query("SELECT count(*) AS n FROM tasks")).toEqual([{ n: 1000 }]);
    if (run > 0) samples.push(elapsed);
  }
  console.log(
    `catch-up on ${logged} changes (1,000 rows): median ${ms(median(samples))}, ` +
      `min ${ms(Math.min(...samples))}, max ${ms(Math.max(...samples))} over ${samples.length} runs`,
  );
});

/** A live query's shape: re-read the table on every notification that names it. */
function liveTitle(db: DatabaseAdapter, id: string, onResult: (title: unknown) => void): () => void {
  return db.onChange((tables) => {
    if (!tables.has("tasks")) return;
    void db.query("SELECT title FROM tasks WHERE id = ?", [id]).then((rows) => onResult(rows[0]?.["title"]));
  });
}

it("a write on one device reaches a live query on the other", async () => {
  const email = "bench-latency@example.com";
  const a = openWindow({ name: "A", db: await openDatabase(), device: await service.signIn(email), service });
  const b = openWindow({ name: "B", db: await openDatabase(), device: await service.signIn(email), service });
  await Promise.all([a.engine.start(), b.engine.start()]);
  await a.engine.write([{ table: "tasks", row: { id: "latency", created_at: Date.now(), title: "start" } }]);
  await idle(a, "A");
  await waitFor(async () => (await b.db.query("SELECT id FROM tasks")).length === 1, { what: "B to have the task" });

  let waiting: { title: string; resolve: () => void } | undefined;
  const stop = liveTitle(b.db, "latency", (title) => {
    if (waiting !== undefined && title === waiting.title) waiting.resolve();
  });
  const samples: number[] = [];
  for (let index = 0; index < 320; index += 1) {
    const title = `title ${index}`;
    const seen = new Promise<void>((resolve) => {
      waiting = { title, resolve };
    });
    const started = performance.now();
    await a.engine.write([{ table: "tasks", row: { id: "latency", title } }]);
    await seen;
    if (index >= 20) samples.push(performance.now() - started);
  }
  stop();
  await Promise.all([a.engine.stop(), b.engine.stop()]);
  console.log(
    `write to remote live query: median ${ms(median(samples))}, p99 ${ms(quantile(samples, 0.99))}, ` +
      `max ${ms(Math.max(...samples))} over ${samples.length} writes`,
  );
});

it("memory of a window holding a 1 MB note document", async () => {
  const email = "bench-memory@example.com";
  const device = await service.signIn(email);
  const db = await openDatabase();
  const source = new Y.Doc();
  const text = source.getText("body");
  const line = `${"The quick brown fox jumps over the lazy dog. ".repeat(23).slice(0, 999)}\n`;
  for (let index = 0; index < 1000; index += 1) text.insert(text.length, line);
  await db.exec("INSERT INTO note_updates (note_id, data, created_at) VALUES (?, ?, ?)", [
    "big-note",
    Y.encodeStateAsUpdate(source),
    Date.now(),
  ]);
  source.destroy();
  const window = openWindow({ name: "M", db, device, service });
  await window.engine.start();
  await idle(window, "the window");
  const measure = () => {
    gc();
    gc();
    const usage = process.memoryUsage();
    return usage.heapUsed + usage.arrayBuffers;
  };
  const before = measure();
  const handle = await window.engine.openNote("big-note");
  await waitFor(() => service.noteDocumentUpdates(device.userId, "big-note").length > 0, { what: "the upload" });
  await new Promise((resolve) => setTimeout(resolve, 200));
  const after = measure();
  expect(handle.doc.getText("body").length).toBe(1_000_000);
  handle.release();
  await window.engine.stop();
  console.log(`1 MB note open and synchronised: ${((after - before) / 1048576).toFixed(1)} MiB more heap and buffers`);
});
