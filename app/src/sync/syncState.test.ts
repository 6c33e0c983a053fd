import { describe, expect, it } from "vitest";
import { migratedDatabases } from "../../tests/sync/databases";
import { formatHlc } from "./hlc";
import { mergeHeardClocks, readLastSeq, readSyncValue } from "./syncState";

const openDatabase = migratedDatabases("sync-state");
const T = 1_700_000_000_000;

describe("sync state", () => {
  it.each([
    ["absent", undefined, 0],
    ["abc", "abc", 0],
    ["empty", "", 0],
    ["negative", "-4", 0],
    ["a fraction", "1.5", 0],
    ["decimal", "42", 42],
  ])("last_seq stored as %s reads as %i", async (_name, stored, expected) => {
    const db = await openDatabase();
    if (stored !== undefined) await db.exec("INSERT INTO sync_state (key, value) VALUES ('last_seq', ?)", [stored]);
    expect(await db.transaction((tx) => readLastSeq(tx))).toBe(expected);
  });

  it("merges only the greatest heard clock, once, and nothing for an empty list", async () => {
    const db = await openDatabase();
    const heard = [
      formatHlc({ wall: T + 5, counter: 1, deviceId: "b" }),
      formatHlc({ wall: T + 9, counter: 2, deviceId: "c" }),
      formatHlc({ wall: T + 9, counter: 0, deviceId: "d" }),
    ];
    const stored = await db.transaction(async (tx) => {
      await mergeHeardClocks({ tx, heard: [], deviceId: "a", now: T });
      const afterNone = await readSyncValue(tx, "hlc");
      await mergeHeardClocks({ tx, heard, deviceId: "a", now: T });
      return [afterNone, await readSyncValue(tx, "hlc")];
    });
    expect(stored).toEqual([undefined, formatHlc({ wall: T + 9, counter: 3, deviceId: "a" })]);
  });
});
