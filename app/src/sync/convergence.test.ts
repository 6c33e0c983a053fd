// Two devices edit the same rows, often from stale copies and with skewed clocks, and receive each
// other's changes in random order, in random messages, with duplicates. However the deliveries
// fall, both end with the same rows and row clocks: per cell, the change with the greatest clock.
import { describe, expect, it } from "vitest";
import { migratedDatabases } from "../../tests/sync/databases";
import type { Due, Task } from "../database/entities";
import { rowToTask } from "../database/rowMapping";
import { tableSpec } from "../database/syncedTables";
import type { DatabaseAdapter, Row } from "../database/types";
import { compareHlc } from "./hlc";
import { applyChanges } from "./merge";
import { parseServerMessage, type Change } from "./messages";
import { createSave, type EditableField, type Save } from "./save";
import { writeLocal } from "./writePath";
import { seededRandom, type SeededRandom } from "../../tests/support/seededRandom";

const openDatabase = migratedDatabases("convergence");
const T = 1_700_000_000_000;

type Random = SeededRandom;

interface Device {
  id: string;
  db: DatabaseAdapter;
  save: Save;
  /** The device's wall clock, skewed and sometimes stepping back. */
  clock: { now: number };
  /** Copies a page would hold; refreshed only now and then, so edits often start stale. */
  copies: Map<string, Task>;
  lastSeq: number;
}

async function makeDevice(id: string, skew: number): Promise<Device> {
  const db = await openDatabase();
  const clock = { now: T + skew };
  let ids = 0;
  const save = createSave(async (writes) => {
    await writeLocal(db, writes, {
      deviceId: id,
      actor: "user-1",
      now: () => clock.now,
      newId: () => `${id}-${(ids += 1)}`,
    });
  });
  return { id, db, save, clock, copies: new Map(), lastSeq: 0 };
}

async function madeChanges(device: Device): Promise<Change[]> {
  const rows = await device.db.query("SELECT change FROM outbox ORDER BY position");
  return rows.map((row) => JSON.parse(String(row["change"])) as Change);
}

/** Sends changes as one or more "changes" messages, validated as the engine would. */
async function deliver(random: Random, to: Device, changes: readonly Change[]): Promise<void> {
  let rest = [...changes];
  while (rest.length > 0) {
    const size = 1 + random.int(rest.length);
    const chunk = rest.slice(0, size);
    rest = rest.slice(size);
    const parsed = parseServerMessage(
      JSON.parse(JSON.stringify({ type: "changes", afterSeq: to.lastSeq, seq: to.lastSeq + 1, changes: chunk })),
    );
    if (!parsed.ok || parsed.value.type !== "changes")
      throw new Error(`test sent an invalid message: ${JSON.stringify(parsed)}`);
    const message = parsed.value;
    to.clock.now += random.int(3);
    to.lastSeq = await to.db.transaction((tx) =>
      applyChanges({ tx, message, lastSeq: to.lastSeq, deviceId: to.id, now: to.clock.now }),
    );
  }
}

/** A random pick of the sender's changes so far (earlier ones again too), in random order. */
function someOf(random: Random, changes: readonly Change[]): Change[] {
  const picked = changes.filter(() => random.chance(0.5));
  const again = picked.filter(() => random.chance(0.2));
  return random.shuffle([...picked, ...again]);
}

const titles = ["Buy milk", "Call Ana", "Plan trip", ""];
const dues: (Due | undefined)[] = [
  undefined,
  { kind: "date", date: "2025-03-01" },
  { kind: "time", at: T + 3_600_000, timeZone: "Europe/Berlin" },
];
const editable: EditableField<Task>[] = ["title", "due", "completedAt", "deletedAt", "sortKey", "areaId", "recurrence"];

function edited(random: Random, copy: Task, field: EditableField<Task>, now: number): Task {
  const next: Task = { ...copy, updatedAt: now };
  switch (field) {
    case "title":
      next.title = random.pick(titles);
      break;
    case "due": {
      const due = random.pick(dues);
      if (due === undefined) delete next.due;
      else next.due = due;
      break;
    }
    case "completedAt":
      if (random.chance(0.5)) next.completedAt = now;
      else delete next.completedAt;
      break;
    case "deletedAt":
      if (random.chance(0.5)) next.deletedAt = now;
      else delete next.deletedAt;
      break;
    case "sortKey":
      next.sortKey = random.pick(["a0", "a1", "b0"]);
      break;
    case "areaId":
      if (random.chance(0.7)) next.areaId = random.pick(["area-1", "area-2"]);
      else delete next.areaId;
      break;
    case "recurrence":
      if (random.chance(0.5)) next.recurrence = random.pick(["FREQ=DAILY", "FREQ=WEEKLY"]);
      else delete next.recurrence;
      break;
    default:
      break;
  }
  return next;
}

async function refreshCopy(device: Device, id: string): Promise<void> {
  const row = (await device.db.query("SELECT * FROM tasks WHERE id = ?", [id]))[0];
  const task = row === undefined ? undefined : rowToTask(row);
  if (task !== undefined) device.copies.set(id, task);
}

async function localEdit(random: Random, device: Device, ids: readonly string[]): Promise<void> {
  const id = random.pick(ids);
  if (!device.copies.has(id) || random.chance(0.3)) await refreshCopy(device, id);
  const fields = random.shuffle(editable).slice(0, 1 + random.int(2));
  device.clock.now += random.pick([0, 0, 1, 5, -3]);
  let copy = device.copies.get(id)!;
  for (const field of fields) copy = edited(random, copy, field, device.clock.now);
  device.copies.set(id, copy);
  await device.save.tasks([copy], { changed: [...fields, "updatedAt"] });
}

/** Per cell, the value of the change with the greatest clock; the rest at their defaults. */
function expectedRows(changes: readonly Change[]): Row[] {
  const spec = tableSpec("tasks");
  const winners = new Map<string, Map<string, Change>>();
  for (const change of changes) {
    let row = winners.get(change.rowId);
    if (row === undefined) winners.set(change.rowId, (row = new Map()));
    const current = row.get(change.column);
    if (current === undefined || compareHlc(change.hlc, current.hlc) > 0) row.set(change.column, change);
  }
  return [...winners.keys()].sort().map((id) => {
    const cells = winners.get(id)!;
    const row: Row = { id };
    for (const column of spec.columns) row[column.name] = cells.get(column.name)?.value ?? column.defaultValue;
    const clock = Object.fromEntries([...cells.keys()].sort().map((column) => [column, cells.get(column)!.hlc]));
    row["clock"] = JSON.stringify(clock);
    return row;
  });
}

async function storedRows(db: DatabaseAdapter): Promise<Row[]> {
  return db.query("SELECT * FROM tasks ORDER BY id");
}

async function runScenario(seed: number): Promise<void> {
  const random = seededRandom(seed);
  const a = await makeDevice("device-a", 0);
  const b = await makeDevice("device-b", random.int(7) - 3);

  // Rows made on one device or the other, and one that both make at once (a derived id).
  const ids = ["row-0", "row-1", "row-2", "row-3", "shared"];
  const creation = (id: string, device: Device): Task => ({
    id,
    createdAt: device.clock.now,
    updatedAt: device.clock.now,
    source: "local",
    title: `${id} from ${device.id}`,
    repeatFrom: "due",
    sortKey: "",
    reminders: [],
  });
  await a.save.tasks([creation("row-0", a), creation("row-1", a), creation("shared", a)]);
  await b.save.tasks([creation("row-2", b), creation("row-3", b), creation("shared", b)]);
  await deliver(random, b, await madeChanges(a));
  await deliver(random, a, await madeChanges(b));

  for (let step = 0; step < 40; step += 1) {
    const [here, there] = random.chance(0.5) ? [a, b] : [b, a];
    if (random.chance(0.6)) await localEdit(random, here, ids);
    else await deliver(random, there, someOf(random, await madeChanges(here)));
    // Now and then a device hears its own changes back.
    if (random.chance(0.1)) await deliver(random, here, someOf(random, await madeChanges(here)));
  }

  const fromA = await madeChanges(a);
  const fromB = await madeChanges(b);
  await deliver(random, b, random.shuffle([...fromA, ...someOf(random, fromA)]));
  await deliver(random, a, random.shuffle([...fromB, ...someOf(random, fromB)]));

  const rowsA = await storedRows(a.db);
  expect(rowsA, "device rows differ").toEqual(await storedRows(b.db));
  expect(rowsA, "rows are not the last writes").toEqual(expectedRows([...fromA, ...fromB]));
}

describe("two devices exchanging changes", () => {
  const fixedSeed = Number(process.env["SYNC_SEED"]);
  const seeds = Number.isInteger(fixedSeed)
    ? [fixedSeed]
    : Array.from({ length: 25 }, (_, index) => 1000 + index * 7919);

  it.each(seeds)("converge in any order, with duplicates (seed %i)", async (seed) => {
    try {
      await runScenario(seed);
    } catch (failure) {
      console.error(`convergence failed with seed ${seed}; rerun with SYNC_SEED=${seed}`);
      throw failure;
    }
  });
});
