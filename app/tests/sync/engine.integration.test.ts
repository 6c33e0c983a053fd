// Devices against the real dev service: random scripts of writes, restarts and service faults,
// then healing; every device, every window and the service must agree, and the service must have
// seen nothing but well-behaved clients. SYNC_SEEDS=n runs more scripts; a failure names its seed.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import * as Y from "yjs";
import type { Area, Note, Task } from "../../src/database/entities";
import { syncedTables } from "../../src/database/syncedTables";
import type { DatabaseAdapter } from "../../src/database/types";
import type { SyncStatus } from "../../src/sync/engine";
import { formatHlc } from "../../src/sync/hlc";
import type { NoteHandle } from "../../src/sync/noteChannel";
import { readClock } from "../../src/sync/rowClock";
import { createUserSyncEngine } from "../../src/sync/userSyncEngine";
import { migratedDatabases } from "./databases";
import { startDevService, type DevServiceProcess, type ServiceCell } from "./devService";
import { nodeSocket, openWindow, takingTurns, tokensFor, waitFor, type TestWindow } from "./syncWindows";
import { seededRandom, type SeededRandom } from "../support/seededRandom";

const openDatabase = migratedDatabases("engine-integration");
const seedCount = Number(process.env["SYNC_SEEDS"] ?? "10");
const firstSeed = Number(process.env["SYNC_FIRST_SEED"] ?? "1");
const runId = Date.now().toString(36);
let service: DevServiceProcess;

beforeAll(async () => {
  service = await startDevService();
});
afterAll(async () => {
  await service?.stop();
});

type Random = SeededRandom;

const sleep = (milliseconds: number) => new Promise((resolve) => setTimeout(resolve, milliseconds));

function newTask(id: string, title: string, now: number): Task {
  return { id, createdAt: now, updatedAt: now, source: "local", title, repeatFrom: "due", sortKey: "", reminders: [] };
}
function newArea(id: string, name: string, now: number): Area {
  return { id, createdAt: now, updatedAt: now, source: "local", name, color: "blue", sortKey: "a" };
}
function newNote(id: string, title: string, now: number): Note {
  return { id, createdAt: now, updatedAt: now, source: "local", title, isPinned: false };
}

/** Every cell a device holds, as the row clocks name them. */
async function deviceCells(db: DatabaseAdapter): Promise<ServiceCell[]> {
  const cells: ServiceCell[] = [];
  for (const table of syncedTables) {
    for (const row of await db.query(`SELECT * FROM ${table} ORDER BY id`)) {
      for (const [column, hlc] of readClock(row)) {
        const value = row[column];
        cells.push({
          table,
          rowId: String(row["id"]),
          column,
          value: typeof value === "string" || typeof value === "number" ? value : null,
          hlc,
        });
      }
    }
  }
  return cells.sort((x, y) =>
    `${x.table}\u0000${x.rowId}\u0000${x.column}`.localeCompare(`${y.table}\u0000${y.rowId}\u0000${y.column}`),
  );
}

async function syncedRows(db: DatabaseAdapter) {
  const rows: Record<string, unknown[]> = {};
  for (const table of syncedTables) rows[table] = await db.query(`SELECT * FROM ${table} ORDER BY id`);
  return rows;
}

const outboxSize = async (db: DatabaseAdapter) =>
  Number((await db.query("SELECT count(*) AS n FROM outbox"))[0]?.["n"] ?? -1);

async function allIdle(windows: readonly TestWindow[]): Promise<boolean> {
  for (const window of windows) {
    if (window.engine.status() !== "idle" || (await outboxSize(window.db)) !== 0) return false;
  }
  return true;
}

const sortCells = (cells: ServiceCell[]) =>
  [...cells].sort((x, y) =>
    `${x.table}\u0000${x.rowId}\u0000${x.column}`.localeCompare(`${y.table}\u0000${y.rowId}\u0000${y.column}`),
  );

function textOf(updates: readonly Uint8Array[]): string {
  const doc = new Y.Doc();
  for (const update of updates) Y.applyUpdate(doc, update);
  return doc.getText("body").toString();
}

interface Script {
  log: string[];
  windows: TestWindow[];
  notes: Map<string, NoteHandle>;
  userId: string;
  /** When resets that lose the service's cells were asked for. */
}

async function someRow(
  random: Random,
  window: TestWindow,
): Promise<{ table: "tasks" | "areas" | "notes"; id: string } | undefined> {
  const table = random.pick(["tasks", "areas", "notes"] as const);
  const rows = await window.db.query(`SELECT id FROM ${table} ORDER BY id`);
  if (rows.length === 0) return undefined;
  return { table, id: String(random.pick(rows)["id"]) };
}

async function step(random: Random, script: Script, index: number): Promise<void> {
  const { windows, log, userId } = script;
  const window = random.pick(windows);
  const now = Date.now();
  const roll = random.int(100);
  const target = { userId };
  if (roll < 30) {
    const kind = random.pick(["tasks", "areas", "notes"] as const);
    const id = `${window.name}-${index}-${random.int(1e9).toString(36)}`;
    log.push(`${window.name} creates ${kind} ${id}`);
    if (kind === "tasks") await window.save.tasks([newTask(id, `task ${index}`, now)]);
    else if (kind === "areas") await window.save.areas([newArea(id, `area ${index}`, now)]);
    else await window.save.notes([newNote(id, `note ${index}`, now)]);
  } else if (roll < 50) {
    const row = await someRow(random, window);
    if (row === undefined) return;
    const deleting = random.chance(0.25);
    log.push(`${window.name} ${deleting ? "deletes" : "edits"} ${row.table} ${row.id}`);
    try {
      if (row.table === "tasks") {
        const task = { ...newTask(row.id, `edit ${index}`, now), deletedAt: now };
        await window.save.tasks([task], { changed: deleting ? ["deletedAt", "updatedAt"] : ["title", "updatedAt"] });
      } else if (row.table === "areas") {
        const area = { ...newArea(row.id, `edit ${index}`, now), deletedAt: now };
        await window.save.areas([area], { changed: deleting ? ["deletedAt", "updatedAt"] : ["name", "updatedAt"] });
      } else {
        const note = { ...newNote(row.id, `edit ${index}`, now), deletedAt: now };
        await window.save.notes([note], { changed: deleting ? ["deletedAt", "updatedAt"] : ["title", "updatedAt"] });
      }
    } catch (error) {
      // The row went (a purge or a refused creation) between the read and the write.
      if (!String(error).includes("needs created_at")) throw error;
    }
  } else if (roll < 58) {
    if (window.running) {
      log.push(`${window.name} stops`);
      window.running = false;
      await window.engine.stop();
    } else {
      log.push(`${window.name} starts`);
      window.running = true;
      await window.engine.start();
    }
  } else if (roll < 68) {
    const open = [...script.notes.entries()];
    if (open.length === 0) return;
    const [name, handle] = random.pick(open);
    log.push(`${name} types into the note`);
    const text = handle.doc.getText("body");
    text.insert(random.int(text.length + 1), `${name}${index} `);
  } else {
    const fault = random.pick([
      "drop-changes",
      "changes-before-welcome",
      "stale-welcome",
      "reject",
      "adjust",
      "stall",
      "release",
      "purge",
      "reset-keep",
      "reset-lose",
      "drop-clean",
      "drop-abrupt",
      "refuse-upgrades",
      "raw-text",
    ] as const);
    log.push(`fault ${fault}`);
    switch (fault) {
      case "drop-changes":
        await service.control("/faults/drop-changes", { count: 1 + random.int(2), target });
        break;
      case "changes-before-welcome":
        await service.control("/faults/changes-before-welcome", { target });
        break;
      case "stale-welcome":
        await service.control("/faults/stale-welcome", { target });
        break;
      case "reject": {
        const row = await someRow(random, window);
        if (row !== undefined) await service.control("/faults/reject-batches", { rowId: row.id, count: 1, target });
        break;
      }
      case "adjust":
        // The kept cell gets a clock newer than any write of the script. Under the pushed clock, a
        // different value would leave two values with one clock wherever the pushed cell survives:
        // on the pusher when the ack is lost and the retry is acknowledged as a duplicate, or on
        // every device once a reset makes them offer their rows again. No client can settle that.
        await service.control("/faults/adjust-acks", {
          column: "title",
          value: `adjusted ${index}`,
          hlc: formatHlc({ wall: Date.now() + 600_000, counter: 0, deviceId: "service" }),
          count: 1,
          target,
        });
        break;
      case "stall":
        await service.control("/faults/stall-pushes", { target });
        break;
      case "release":
        await service.control("/faults/release-pushes");
        break;
      case "purge": {
        const row = await someRow(random, window);
        if (row !== undefined) {
          await service.control("/actions/purge-rows", { userId, rows: [{ table: row.table, rowId: row.id }] });
        }
        break;
      }
      case "reset-keep":
      case "reset-lose":
        await service.control("/actions/reset-epoch", { userId, keepCells: fault === "reset-keep" });
        break;
      case "drop-clean":
      case "drop-abrupt":
        await service.control("/actions/drop-connections", {
          mode: fault === "drop-clean" ? "clean" : "abrupt",
          target,
        });
        break;
      case "refuse-upgrades":
        await service.control("/faults/refuse-upgrades", { count: 1, target });
        break;
      case "raw-text":
        // An invalid message is ignored; text that is not JSON closes the socket; a broken frame is dropped.
        await service.control(
          "/actions/send-raw",
          random.pick([
            { text: '{"type":"changes","afterSeq":"x"}', target },
            { text: "not json", target },
            { base64: Buffer.from([2, 200, 1, 2, 3]).toString("base64"), target },
          ]),
        );
        break;
    }
  }
  await sleep(random.int(40));
}

/** The last messages each way on the user's open sockets, for a failure report. */
async function openConnectionsTrail(userId: string): Promise<string> {
  const connections = (await service.inspect("/connections")) as (ConnectionRecord & { deviceId: string })[];
  const lines: string[] = [];
  const brief = (entry: { kind: string; json?: unknown }) => {
    if (entry.kind !== "text" || entry.json === undefined) return entry.kind;
    const { changes, changeIds, ...rest } = entry.json as Record<string, unknown>;
    return JSON.stringify({
      ...rest,
      ...(Array.isArray(changes) ? { changes: changes.length } : {}),
      ...(Array.isArray(changeIds) ? { changeIds: changeIds.length } : {}),
    }).slice(0, 200);
  };
  for (const connection of connections) {
    if (connection.userId !== userId || connection.closedAt !== null) continue;
    const received = (await service.inspect(`/connections/${connection.id}/received`)) as {
      kind: string;
      json?: unknown;
    }[];
    const sent = (await service.inspect(`/connections/${connection.id}/sent`)) as { kind: string; json?: unknown }[];
    lines.push(`connection ${connection.id} of device ${connection.deviceId}`);
    lines.push(`  received: ${received.slice(-8).map(brief).join(" | ")}`);
    lines.push(`  sent: ${sent.slice(-8).map(brief).join(" | ")}`);
  }
  return lines.join("\n");
}

async function heal(script: Script): Promise<void> {
  await service.control("/faults/clear");
  await service.control("/faults/release-pushes");
  for (const window of script.windows) {
    if (!window.running) {
      window.running = true;
      await window.engine.start();
    }
  }
  // A dropped trailing "changes" message is only noticed at the next one, as a gap: one write from
  // each device after the faults are off gives every window a next message.
  const [a1, , b] = script.windows;
  for (const writer of [b!, a1!]) {
    const now = Date.now();
    await writer.save.tasks([newTask(`heal-${writer.name}`, "healed", now)]);
    await waitFor(async () => (await outboxSize(writer.db)) === 0, { what: `${writer.name} to push its last write` });
  }
  await waitFor(() => allIdle(script.windows), { what: "every window idle with an empty outbox" }).catch(
    async (error: unknown) => {
      const states = await Promise.all(
        script.windows.map(
          async (window) => `${window.name} ${window.engine.status()} outbox ${await outboxSize(window.db)}`,
        ),
      );
      throw new Error(`${String(error)}: ${states.join(", ")}\n${await openConnectionsTrail(script.userId)}`);
    },
  );
  // A fresh hello on every window reads whatever the others pushed after it last caught up.
  for (const window of script.windows) {
    await window.engine.stop();
    await window.engine.start();
  }
  await waitFor(() => allIdle(script.windows), { what: "every window idle after reconnecting" });
}

interface ConnectionRecord {
  id: number;
  userId: string;
  closedAt: number | null;
}

async function runScript(seed: number): Promise<void> {
  const random = seededRandom(seed);
  const email = `seed-${seed}-${runId}@example.com`;
  const deviceA = await service.signIn(email);
  const deviceB = await service.signIn(email);
  const [a1, a2] = takingTurns([await openDatabase(`a-${seed}`), await openDatabase(`a-${seed}`)]);
  const b = await openDatabase(`b-${seed}`);
  const timeScale = 1 / 50;
  const windows = [
    openWindow({ name: "A1", db: a1!, device: deviceA, service, timeScale }),
    openWindow({ name: "A2", db: a2!, device: deviceA, service, timeScale }),
    openWindow({ name: "B", db: b, device: deviceB, service, timeScale }),
  ];
  const script: Script = { log: [], windows, notes: new Map(), userId: deviceA.userId };
  const noteId = `note-${seed}`;
  try {
    for (const window of windows) {
      window.running = true;
      await window.engine.start();
    }
    // Every device takes one welcome before the script: the service judges a later epoch reset by
    // the last welcome it sent to the device, which a device stopped before reading any welcome
    // never saw; such a device rightly starts afresh without a reset, and the service would count
    // its first push as one before an accepted welcome.
    await waitFor(() => allIdle(windows), { what: "every window's first welcome" });
    script.notes.set("A1", await windows[0]!.engine.openNote(noteId));
    script.notes.set("B", await windows[2]!.engine.openNote(noteId));
    for (let index = 0; index < 60; index += 1) await step(random, script, index);
    await heal(script);

    const cells = sortCells(service.cells(script.userId));
    const [rowsA1, rowsA2, rowsB] = await Promise.all([syncedRows(a1!), syncedRows(a2!), syncedRows(b)]);
    expect(rowsA2).toEqual(rowsA1);
    expect(rowsB).toEqual(rowsA1);
    expect(await deviceCells(b)).toEqual(cells);
    expect(await deviceCells(a1!)).toEqual(cells);

    const texts = () => [...script.notes.values()].map((handle) => handle.doc.getText("body").toString());
    await waitFor(() => new Set([...texts(), textOf(service.noteDocumentUpdates(script.userId, noteId))]).size === 1, {
      what: "equal note text on both devices and the service",
    });
    const connections = (await service.inspect("/connections")) as ConnectionRecord[];
    const mine = new Map(
      connections.filter((connection) => connection.userId === script.userId).map((c) => [c.id, c] as const),
    );
    const violations = (await service.violations()).filter((violation) => mine.has(violation.connectionId));
    expect(violations).toEqual([]);
    expect(windows.map((window) => window.revoked)).toEqual([0, 0, 0]);
  } catch (error) {
    const detail = `seed ${seed} failed (replay with SYNC_FIRST_SEED=${seed} SYNC_SEEDS=1)\n${script.log.join("\n")}`;
    console.error(detail);
    throw new Error(`${detail}\n${String(error)}`, { cause: error });
  } finally {
    for (const handle of script.notes.values()) handle.release();
    for (const window of windows) await window.engine.stop();
  }
}

describe("sync engine against the dev service", () => {
  it("signed in with the user engine, a write on one device reaches the other; no token means offline and a retry", async () => {
    const email = `wiring-${runId}@example.com`;
    const deviceA = await service.signIn(email);
    const deviceB = await service.signIn(email);
    const dbA = await openDatabase("wiring-a");
    const dbB = await openDatabase("wiring-b");
    let tokenCalls = 0;
    const flakyTokens = {
      getAccessToken: async () => {
        tokenCalls += 1;
        return tokenCalls === 1
          ? ({ ok: false, reason: "offline" } as const)
          : ({ ok: true, token: deviceB.accessToken } as const);
      },
      syncSocketUrl: (token: string) => service.socketUrl(token),
    };
    const engineA = createUserSyncEngine({
      db: dbA,
      userId: deviceA.userId,
      onRevoked: () => {},
      accessTokens: tokensFor(service, deviceA),
      createSocket: nodeSocket,
      deviceId: deviceA.deviceId,
    });
    const engineB = createUserSyncEngine({
      db: dbB,
      userId: deviceB.userId,
      onRevoked: () => {},
      accessTokens: flakyTokens,
      createSocket: nodeSocket,
      deviceId: deviceB.deviceId,
    });
    const statusesB: SyncStatus[] = [];
    engineB.onStatus((status) => statusesB.push(status));
    try {
      await Promise.all([engineA.start(), engineB.start()]);
      await engineA.write([{ table: "tasks", row: { id: "wired-task", created_at: 1, title: "Across" } }]);
      await waitFor(async () => (await dbB.query("SELECT title FROM tasks WHERE id = 'wired-task'")).length === 1, {
        what: "the task on device B",
      });
      expect(await dbB.query("SELECT title FROM tasks")).toEqual([{ title: "Across" }]);
      expect(statusesB.slice(0, 3)).toEqual(["connecting", "offline", "connecting"]);
      const connections = (await service.inspect("/connections")) as { id: number; userId: string }[];
      const first = connections.find((connection) => connection.userId === deviceA.userId)!;
      const received = (await service.inspect(`/connections/${first.id}/received`)) as { json?: unknown }[];
      expect(received[0]?.json).toEqual({ type: "hello", deviceId: deviceA.deviceId, lastSeq: 0, schemaVersion: 1 });
    } finally {
      await Promise.all([engineA.stop(), engineB.stop()]);
    }
  });

  it("a note edited offline on one device reaches the other after reconnecting", async () => {
    const email = `note-${runId}@example.com`;
    const deviceA = await service.signIn(email);
    const deviceB = await service.signIn(email);
    const a = openWindow({ name: "A", db: await openDatabase("note-a"), device: deviceA, service });
    const b = openWindow({ name: "B", db: await openDatabase("note-b"), device: deviceB, service });
    await Promise.all([a.engine.start(), b.engine.start()]);
    const noteA = await a.engine.openNote("shared-note");
    const noteB = await b.engine.openNote("shared-note");
    try {
      noteA.doc.getText("body").insert(0, "online ");
      await waitFor(() => noteB.doc.getText("body").toString() === "online ", { what: "the online edit" });
      await a.engine.stop();
      noteA.doc.getText("body").insert(7, "and offline");
      await sleep(100);
      expect(noteB.doc.getText("body").toString()).toBe("online ");
      await a.engine.start();
      await waitFor(() => noteB.doc.getText("body").toString() === "online and offline", { what: "the offline edit" });
    } finally {
      noteA.release();
      noteB.release();
      await Promise.all([a.engine.stop(), b.engine.stop()]);
    }
  });

  const seeds = Array.from({ length: seedCount }, (_, index) => firstSeed + index);
  it.each(seeds)("random script with faults converges (seed %i)", async (seed) => {
    await runScript(seed);
  });
});
