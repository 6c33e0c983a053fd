// Changes a device cannot store or read, against the real dev service with two devices: the
// service refuses to relay what it can check, the devices skip what still gets through, and
// neither stops sync nor makes a device ask the service again and again.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Task } from "../../src/database/entities";
import type { DatabaseAdapter } from "../../src/database/types";
import { formatHlc } from "../../src/sync/hlc";
import { SkippedChangesError } from "../../src/sync/skippedChanges";
import { migratedDatabases } from "./databases";
import { startDevService, type DevServiceProcess, type SignedInDevice } from "./devService";
import { openWindow, waitFor, type TestWindow } from "./syncWindows";

const openDatabase = migratedDatabases("unreadable-changes");
const runId = Date.now().toString(36);
let service: DevServiceProcess;

beforeAll(async () => {
  service = await startDevService();
});
afterAll(async () => {
  await service?.stop();
});

function newTask(id: string, title: string): Task {
  const now = Date.now();
  return { id, createdAt: now, updatedAt: now, source: "local", title, repeatFrom: "due", sortKey: "", reminders: [] };
}

interface Pair {
  a: TestWindow;
  b: TestWindow;
  deviceA: SignedInDevice;
  deviceB: SignedInDevice;
  errorsB: unknown[];
}

async function startPair(name: string): Promise<Pair> {
  const email = `${name}-${runId}@example.com`;
  const deviceA = await service.signIn(email);
  const deviceB = await service.signIn(email);
  const errorsB: unknown[] = [];
  // A hears the relayed changes too; what it skips is not this test's concern.
  const a = openWindow({ name: "A", db: await openDatabase(`${name}-a`), device: deviceA, service, onSyncError: () => {} });
  const b = openWindow({
    name: "B",
    db: await openDatabase(`${name}-b`),
    device: deviceB,
    service,
    onSyncError: (error) => errorsB.push(error),
  });
  await Promise.all([a.engine.start(), b.engine.start()]);
  await waitFor(() => a.engine.status() === "idle" && b.engine.status() === "idle", { what: "both devices idle" });
  return { a, b, deviceA, deviceB, errorsB };
}

async function titleOn(db: DatabaseAdapter, id: string): Promise<unknown> {
  return (await db.query("SELECT title FROM tasks WHERE id = ?", [id]))[0]?.["title"];
}

/** Every hello the service received from the device, on any of its sockets. */
async function hellosFrom(device: SignedInDevice): Promise<number> {
  const connections = (await service.inspect("/connections")) as { id: number; deviceId: string }[];
  let count = 0;
  for (const connection of connections.filter((entry) => entry.deviceId === device.deviceId)) {
    const received = (await service.inspect(`/connections/${connection.id}/received`)) as { json?: { type?: string } }[];
    count += received.filter((entry) => entry.json?.type === "hello").length;
  }
  return count;
}

function rawChange(device: SignedInDevice, rowId: string, column: string, value: unknown, counter: number) {
  return {
    id: `${rowId}-${column}-${counter}`,
    table: "tasks",
    rowId,
    column,
    value,
    hlc: formatHlc({ wall: Date.now(), counter, deviceId: device.deviceId }),
    deviceId: device.deviceId,
    actor: device.userId,
    batchId: `${rowId}-batch`,
  };
}

/** Later valid writes on A must keep reaching B. */
async function laterWritesArrive({ a, b }: Pair, count: number): Promise<void> {
  for (let index = 0; index < count; index += 1) await a.save.tasks([newTask(`later-${index}`, `later ${index}`)]);
  await waitFor(async () => (await titleOn(b.db, `later-${count - 1}`)) === `later ${count - 1}`, {
    what: "A's later writes on B",
  });
}

async function stopPair({ a, b }: Pair): Promise<void> {
  await Promise.all([a.engine.stop(), b.engine.stop()]);
}

describe("changes a device cannot hold", () => {
  it("the service refuses a push with a null title, so the other device never sees it", async () => {
    const pair = await startPair("refused");
    try {
      // A change left in A's outbox by an older build, sent as it is.
      const created = rawChange(pair.deviceA, "null-title", "created_at", Date.now(), 0);
      const nullTitle = rawChange(pair.deviceA, "null-title", "title", null, 1);
      await pair.a.engine.stop();
      for (const change of [created, nullTitle]) {
        await pair.a.db.exec("INSERT INTO outbox (id, batch_id, change) VALUES (?, ?, ?)", [
          change.id,
          change.batchId,
          JSON.stringify(change),
        ]);
      }
      await pair.a.engine.start();
      await waitFor(async () => (await pair.a.db.query("SELECT id FROM outbox")).length === 0, {
        what: "the refused batch to leave A's outbox",
      });
      await laterWritesArrive(pair, 3);
      expect(await titleOn(pair.b.db, "null-title")).toBeUndefined();
      expect(service.cells(pair.deviceA.userId).filter((cell) => cell.rowId === "null-title")).toEqual([]);
      expect(pair.errorsB).toEqual([]);
    } finally {
      await stopPair(pair);
    }
  });

  it("a null or wrong-typed cell that gets through is skipped once; the rest applies and B keeps syncing", async () => {
    const pair = await startPair("skipped");
    try {
      const hellosBefore = await hellosFrom(pair.deviceB);
      const { seq } = (await service.control("/actions/relay-unchecked", {
        userId: pair.deviceA.userId,
        changes: [
          rawChange(pair.deviceA, "odd", "created_at", Date.now(), 0),
          rawChange(pair.deviceA, "odd", "title", null, 1),
          rawChange(pair.deviceA, "odd", "due_at", "tomorrow", 2),
          rawChange(pair.deviceA, "odd", "reminders", "[{", 3),
          rawChange(pair.deviceA, "odd", "due_date", "2026-03-10", 4),
        ],
      })) as { seq: number };
      await waitFor(async () => (await pair.b.db.query("SELECT value FROM sync_state WHERE key = 'last_seq'"))[0]?.["value"] === String(seq), {
        what: "B past the relayed message",
      });
      expect(await pair.b.db.query("SELECT title, due_at, due_date, reminders FROM tasks WHERE id = 'odd'")).toEqual([
        { title: "", due_at: null, due_date: "2026-03-10", reminders: "[]" },
      ]);
      await laterWritesArrive(pair, 5);
      expect(pair.b.engine.status()).toBe("idle");
      expect(await hellosFrom(pair.deviceB)).toBe(hellosBefore);
      expect(pair.errorsB).toHaveLength(1);
      expect((pair.errorsB[0] as SkippedChangesError).skipped.map((entry) => entry.column)).toEqual([
        "title",
        "due_at",
        "reminders",
      ]);
    } finally {
      await stopPair(pair);
    }
  });

  it("a change of a type a newer peer sends is skipped, the readable ones apply, and later messages cause no hellos", async () => {
    const pair = await startPair("unreadable");
    try {
      const hellosBefore = await hellosFrom(pair.deviceB);
      await service.control("/actions/relay-unchecked", {
        userId: pair.deviceA.userId,
        changes: [
          rawChange(pair.deviceA, "rich", "created_at", Date.now(), 0),
          rawChange(pair.deviceA, "rich", "title", { text: "Rich", marks: ["bold"] }, 1),
          rawChange(pair.deviceA, "rich", "sort_key", "m", 2),
        ],
      });
      await laterWritesArrive(pair, 20);
      expect(await pair.b.db.query("SELECT title, sort_key FROM tasks WHERE id = 'rich'")).toEqual([
        { title: "", sort_key: "m" },
      ]);
      expect(pair.b.engine.status()).toBe("idle");
      expect(await hellosFrom(pair.deviceB)).toBe(hellosBefore);
      expect((pair.errorsB[0] as SkippedChangesError).skipped.map((entry) => entry.changeId)).toEqual(["rich-title-1"]);
    } finally {
      await stopPair(pair);
    }
  });
});
