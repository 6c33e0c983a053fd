// The wipe and sign-out on a real migrated SQLite database; the service is unreachable here, as
// for a device signing out offline.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { runMigrations } from "../database/migrations";
import { openNodeDatabase, type NodeDatabase } from "../database/nodeAdapter";
import { accountKey, accountStore, getAccount } from "./accountState";
import { deviceIdKey, getDeviceId } from "./deviceId";
import { countUnsent, onboardedKey, revokedNotice, signOutLocally, wipeLocalData, wipeRevokedDevice } from "./localWipe";
import { signOut, waitForOutbox } from "./signOut";
import { memoryStorage } from "./testStorage";

const seedEveryTable = [
  "INSERT INTO areas (id) VALUES ('a1')",
  "INSERT INTO events (id) VALUES ('e1')",
  "INSERT INTO tasks (id) VALUES ('t1')",
  "INSERT INTO notes (id) VALUES ('n1')",
  "INSERT INTO links (id) VALUES ('l1')",
  "INSERT INTO outbox (id, batch_id, change) VALUES ('c1', 'b1', '{}')",
  "INSERT INTO sync_state (key, value) VALUES ('lastSeq', '5')",
  "INSERT INTO note_updates (note_id, data) VALUES ('n1', x'00')",
];
const tables = ["areas", "events", "tasks", "notes", "links", "outbox", "sync_state", "note_updates"];

let database: NodeDatabase;

async function rowCounts(): Promise<Record<string, number>> {
  const counts: Record<string, number> = {};
  for (const table of tables) counts[table] = Number((await database.adapter.query(`SELECT COUNT(*) AS n FROM ${table}`))[0]!["n"]);
  return counts;
}
const all = (n: number) => Object.fromEntries(tables.map((table) => [table, n]));

beforeEach(async () => {
  vi.stubGlobal("localStorage", memoryStorage());
  vi.stubEnv("VITE_ORBALUNE_API_BASE_URL", "http://127.0.0.1:9");
  database = openNodeDatabase(":memory:");
  await runMigrations(database.adapter);
  for (const statement of seedEveryTable) await database.adapter.exec(statement);
  localStorage.setItem(onboardedKey, "1");
  localStorage.setItem("orbalune.theme", "dark");
  localStorage.setItem(accountKey, JSON.stringify({ userId: "u1", isSignedIn: true }));
  accountStore.set({ isSignedIn: true, userId: "u1", notice: undefined });
});

afterEach(() => {
  database.close();
  vi.unstubAllGlobals();
  vi.unstubAllEnvs();
});

describe("wipeLocalData", () => {
  it("empties all eight tables in one transaction, reports them once, and keeps the schema and other keys", async () => {
    const reports: string[][] = [];
    database.adapter.onChange((written) => reports.push([...written].sort()));
    expect(await countUnsent(database.adapter)).toBe(1);
    await wipeLocalData(database.adapter);
    expect(await rowCounts()).toEqual(all(0));
    expect(reports).toEqual([[...tables].sort()]);
    expect((await database.adapter.query("PRAGMA user_version"))[0]!["user_version"]).toBe(2);
    expect([localStorage.getItem(onboardedKey), localStorage.getItem("orbalune.theme")]).toEqual([null, "dark"]);
  });

  it("rolls back when a delete fails, and sign-out then leaves device id and account untouched", async () => {
    await database.adapter.exec("ALTER TABLE note_updates RENAME TO note_updates_elsewhere");
    const deviceId = getDeviceId();
    await expect(signOutLocally(database.adapter)).rejects.toBeDefined();
    const counts: Record<string, number> = {};
    for (const table of tables.slice(0, 7)) counts[table] = Number((await database.adapter.query(`SELECT COUNT(*) AS n FROM ${table}`))[0]!["n"]);
    expect(counts).toEqual(Object.fromEntries(tables.slice(0, 7).map((table) => [table, 1])));
    expect([localStorage.getItem(deviceIdKey), localStorage.getItem(onboardedKey)]).toEqual([deviceId, "1"]);
    expect(getAccount()).toEqual({ isSignedIn: true, userId: "u1", notice: undefined });
  });
});

describe("leaving the account", () => {
  it("signs out offline all the same: data, device id and account gone, the next device id new", async () => {
    const before = getDeviceId();
    const stopped: string[] = [];
    await signOut({ db: database.adapter, sync: { stop: async () => void stopped.push("engine") } });
    expect(stopped).toEqual(["engine"]);
    expect(await rowCounts()).toEqual(all(0));
    expect(localStorage.getItem(deviceIdKey)).toBeNull();
    expect(localStorage.getItem(accountKey)).toBeNull();
    expect(getAccount()).toEqual({ isSignedIn: false, userId: undefined, notice: undefined });
    expect(getDeviceId()).not.toBe(before);
  });

  it("wipes a revoked device with its notice", async () => {
    await wipeRevokedDevice(database.adapter);
    expect(await rowCounts()).toEqual(all(0));
    expect(getAccount()).toEqual({ isSignedIn: false, userId: undefined, notice: revokedNotice });
  });
});

describe("waitForOutbox", () => {
  it.each([
    { name: "empties on the third poll", counts: [2, 1, 0], result: true, pauses: 2 },
    { name: "is already empty", counts: [0], result: true, pauses: 0 },
    { name: "never empties", counts: Array.from({ length: 20 }, () => 1), result: false, pauses: 20 },
  ])("$name", async ({ counts, result, pauses }) => {
    const steps: string[] = [];
    const remaining = [...counts];
    const outcome = await waitForOutbox({
      settled: async () => void steps.push("settled"),
      countUnsent: async () => remaining.shift() ?? Number.NaN,
      sleep: async (ms) => void steps.push(`sleep ${ms}`),
    });
    expect(outcome).toBe(result);
    expect(steps.filter((step) => step === "sleep 500")).toHaveLength(pauses);
    expect(steps.filter((step) => step === "settled")).toHaveLength(counts.length);
    expect(remaining).toEqual([]);
  });
});
