// Seeded random "changes" messages through the engine, mixing valid cells with null, wrong-typed
// and unreadable ones in every synced column. Nothing may escape, every valid cell must land as a
// last-writer-wins model says, and lastSeq must follow the service's numbering message by message.
// FUZZ_SEEDS=n runs more seeds; a failure names its seed.
import { describe, expect, it } from "vitest";
import { migratedDatabases, syncValue } from "../../tests/sync/databases";
import { seededRandom, type SeededRandom } from "../../tests/support/seededRandom";
import { cellProblem, syncedTables, tableSpec, type ColumnSpec, type SyncedTableName } from "../database/syncedTables";
import { createSyncEngine, type TransportHandlers } from "./engine";
import { compareHlc, formatHlc } from "./hlc";
import type { ClientMessage } from "./messages";
import { readClock } from "./rowClock";
import { SkippedChangesError } from "./skippedChanges";

const openDatabase = migratedDatabases("merge-fuzz");
const T = 1_700_000_000_000;
const seedCount = Number(process.env["FUZZ_SEEDS"] ?? "12");
const messagesPerSeed = 25;

type Kind = "valid" | "unstorable" | "unreadable";

function validValue(random: SeededRandom, column: ColumnSpec): string | number | null {
  if (column.name === "created_at") return T + random.int(1000) + 1;
  if (column.isNullable && random.chance(0.2)) return null;
  if (column.kind === "integer") return random.pick([0, 1, T + random.int(1e6), -5]);
  if (column.kind === "json") return random.pick(["[]", "{}", '[{"kind":"beforeStart","minutes":5}]', "3"]);
  return random.pick(["", "a", "Buy milk", "confirmed", `t${random.int(100)}`]);
}

function unstorableValue(random: SeededRandom, column: ColumnSpec): string | number | null {
  const options: (string | number | null)[] = [];
  if (!column.isNullable) options.push(null);
  if (column.kind === "integer") options.push("12", 1.5, 2 ** 60);
  if (column.kind === "text") options.push(7, 0);
  if (column.kind === "json") options.push(5, "{oops", "");
  return random.pick(options);
}

const unreadableValues: unknown[] = [true, { rich: "text" }, [1, 2]];

interface ModelCell {
  value: string | number | null;
  hlc: string;
}

/** What the stored tables must hold: per row, its cells; a row is written once created_at > 0. */
type Model = Map<string, Map<string, ModelCell>>;

function applyToModel(model: Model, cells: { table: string; rowId: string; column: string; value: string | number | null; hlc: string }[]) {
  const touched = new Map<string, Map<string, ModelCell>>();
  for (const cell of cells) {
    const key = `${cell.table}:${cell.rowId}`;
    let row = touched.get(key);
    if (row === undefined) touched.set(key, (row = new Map(model.get(key) ?? [])));
    const held = row.get(cell.column);
    if (held === undefined || compareHlc(cell.hlc, held.hlc) > 0) row.set(cell.column, { value: cell.value, hlc: cell.hlc });
  }
  for (const [key, row] of touched) {
    const createdAt = row.get("created_at")?.value;
    if (typeof createdAt === "number" && createdAt > 0) model.set(key, row);
  }
}

async function runSeed(seed: number): Promise<void> {
  const random = seededRandom(seed);
  const db = await openDatabase();
  let socket: TransportHandlers | undefined;
  const sent: ClientMessage[] = [];
  const errors: unknown[] = [];
  const engine = createSyncEngine({
    db,
    transport: {
      open(handlers) {
        socket = handlers;
        return { send: (message) => sent.push(message), sendBinary: () => {}, close: () => {} };
      },
    },
    timers: { after: () => () => {} },
    deviceId: "me",
    actor: "user",
    schemaVersion: 1,
    now: () => T,
    newId: () => crypto.randomUUID(),
    onRevoked: () => {},
    yieldTurn: () => Promise.resolve(),
    onSyncError: (error) => errors.push(error),
  });
  const deliver = async (message: unknown) => {
    socket!.onMessage(message);
    await engine.settled();
  };
  await engine.start();
  socket!.onOpen();
  await engine.settled();
  await deliver({ type: "welcome", epoch: "e", afterSeq: 0, headSeq: messagesPerSeed });

  const model: Model = new Map();
  let counter = 0;
  let expectedSkips = 0;
  for (let seq = 1; seq <= messagesPerSeed; seq += 1) {
    const changes: unknown[] = [];
    const valid: Parameters<typeof applyToModel>[1] = [];
    for (let index = random.int(30); index >= 0; index -= 1) {
      const table: SyncedTableName = random.pick(syncedTables);
      const column = random.pick(tableSpec(table).columns);
      const rowId = `r${random.int(3)}`;
      const kind: Kind = random.pick(["valid", "valid", "valid", "unstorable", "unreadable"]);
      const value =
        kind === "valid" ? validValue(random, column) : kind === "unstorable" ? unstorableValue(random, column) : random.pick(unreadableValues);
      counter += 1;
      const hlc = formatHlc({ wall: T + random.int(500), counter, deviceId: random.pick(["p", "q", "r"]) });
      changes.push({ id: `c${counter}`, table, rowId, column: column.name, value, hlc, deviceId: "p", actor: "user", batchId: `b${seq}` });
      const storable = kind === "valid" || (kind === "unstorable" && cellProblem(column, value) === undefined);
      if (storable) valid.push({ table, rowId, column: column.name, value: value as string | number | null, hlc });
      else expectedSkips += 1;
    }
    await deliver({ type: "changes", afterSeq: seq - 1, seq, changes });
    applyToModel(model, valid);
    expect(await syncValue(db, "last_seq")).toBe(String(seq));
    expect(engine.status()).not.toBe("error");
  }

  expect(engine.status()).toBe("idle");
  expect(sent.filter((message) => message.type === "hello")).toHaveLength(1);
  expect(errors.every((error) => error instanceof SkippedChangesError)).toBe(true);
  expect(errors.reduce((sum: number, error) => sum + (error as SkippedChangesError).skipped.length, 0)).toBe(expectedSkips);
  for (const table of syncedTables) {
    for (const row of await db.query(`SELECT * FROM ${table}`)) {
      const expected = model.get(`${table}:${String(row["id"])}`);
      expect(expected, `${table} ${String(row["id"])} is stored`).toBeDefined();
      const clock = readClock(row);
      expect(Object.fromEntries(clock)).toEqual(Object.fromEntries([...expected!].map(([column, cell]) => [column, cell.hlc])));
      for (const [column, cell] of expected!) expect(row[column], `${table} ${String(row["id"])} ${column}`).toEqual(cell.value);
    }
  }
  const storedRows = (await Promise.all(syncedTables.map((table) => db.query(`SELECT id FROM ${table}`)))).flat().length;
  expect(storedRows).toBe(model.size);
  await engine.stop();
}

describe("merge fuzz", () => {
  const seeds = Array.from({ length: seedCount }, (_, index) => index + 1);
  it.each(seeds)("seed %i: valid cells land, the rest is skipped, lastSeq keeps step", async (seed) => {
    try {
      await runSeed(seed);
    } catch (error) {
      throw new Error(`merge fuzz seed ${seed} failed: ${String(error)}`, { cause: error });
    }
  });
});
