import { describe, expect, it } from "vitest";
import { migratedDatabases, snapshot, syncValue } from "../../tests/sync/databases";
import type { DatabaseAdapter } from "../database/types";
import { formatHlc } from "./hlc";
import { applyAck, applyChanges, applyPurge, applyReject, applyWelcome } from "./merge";
import { parseServerMessage, type Change, type ChangesMessage } from "./messages";
import type { SkippedChange } from "./skippedChanges";
import { writeLocal } from "./writePath";

const openDatabase = migratedDatabases("merge");
const me = "device-a";
const T = 1_700_000_000_000;
const at = (wall: number, counter = 0, deviceId = "device-b") => formatHlc({ wall, counter, deviceId });

/** Validates a raw service message and applies it in one transaction, as the engine does. */
async function receive(db: DatabaseAdapter, raw: unknown, { lastSeq = 0, canAdvance = true } = {}) {
  const parsed = parseServerMessage(raw);
  if (!parsed.ok) return parsed.error;
  const message = parsed.value;
  let ids = 0;
  const context = { lastSeq, deviceId: me, now: T, actor: "user-1", newId: () => `reset-${(ids += 1)}` };
  return db.transaction(async (tx) => {
    switch (message.type) {
      case "changes":
        return applyChanges({ tx, message, ...context });
      case "ack":
        return applyAck({ tx, message, ...context, canAdvance });
      case "reject":
        return applyReject({ tx, message, ...context });
      case "purge":
        return applyPurge(tx, message);
      case "welcome":
        return applyWelcome({ tx, message, ...context });
      case "revoked":
        return "revoked";
    }
  });
}

function change(
  rowId: string,
  column: string,
  value: string | number | null,
  hlc: string,
  id = `${rowId}-${column}-${hlc}`,
): Change {
  return {
    id,
    table: "tasks",
    rowId,
    column,
    value,
    hlc,
    deviceId: "device-b",
    actor: "user-1",
    batchId: `batch-${id}`,
  };
}

async function storeTask(
  db: DatabaseAdapter,
  id: string,
  values: Record<string, string | number | null>,
  clock: Record<string, string>,
) {
  const columns = ["id", "created_at", "clock", ...Object.keys(values)];
  await db.exec(`INSERT INTO tasks (${columns.join(", ")}) VALUES (${columns.map(() => "?").join(", ")})`, [
    id,
    T,
    JSON.stringify(clock),
    ...Object.values(values),
  ]);
}

async function task(
  db: DatabaseAdapter,
  id: string,
): Promise<(Record<string, unknown> & { clock: Record<string, string> }) | undefined> {
  const row = (await db.query("SELECT * FROM tasks WHERE id = ?", [id]))[0];
  return row === undefined ? undefined : { ...row, clock: JSON.parse(String(row["clock"])) as Record<string, string> };
}

async function outboxIds(db: DatabaseAdapter): Promise<string[]> {
  return (await db.query("SELECT id FROM outbox ORDER BY position")).map((row) => String(row["id"]));
}

describe("changes", () => {
  const stored = at(T, 5);
  it.each([
    ["a newer clock wins", stored, at(T + 1), "incoming"],
    ["one counter step greater wins", stored, at(T, 6), "incoming"],
    ["a greater device id at the same wall and counter wins", at(T, 5, "device-a"), at(T, 5, "device-b"), "incoming"],
    ["an older clock loses", stored, at(T, 4), "stored"],
    ["an equal clock keeps the stored value", stored, stored, "stored"],
    ["a column without a clock entry takes any cell", undefined, at(1), "incoming"],
  ])("%s", async (_name, storedClock, incoming, winner) => {
    const db = await openDatabase();
    await storeTask(db, "t", { title: "stored" }, storedClock === undefined ? {} : { title: storedClock });
    const seq = await receive(db, {
      type: "changes",
      afterSeq: 0,
      seq: 1,
      changes: [change("t", "title", "incoming", incoming)],
    });
    expect(seq).toBe(1);
    const row = await task(db, "t");
    expect(row?.["title"]).toBe(winner);
    expect(row?.clock["title"]).toBe(winner === "incoming" ? incoming : storedClock);
  });

  it("creates a row whose created_at comes after its other cells, drops cells of rows never created, and still advances", async () => {
    const db = await openDatabase();
    const seq = await receive(db, {
      type: "changes",
      afterSeq: 0,
      seq: 7,
      changes: [
        change("new", "title", "Made elsewhere", at(T, 1)),
        change("orphan", "title", "No row", at(T, 2)),
        change("new", "created_at", T, at(T, 0)),
        change("new", "title", "Older title", at(T, 0, "device-0")),
      ],
    });
    expect(seq).toBe(7);
    expect(await task(db, "new")).toMatchObject({ title: "Made elsewhere", created_at: T, repeat_from: "due" });
    expect(await task(db, "orphan")).toBeUndefined();
    expect(await syncValue(db, "last_seq")).toBe("7");
  });

  it("stores many rows of several tables from one message, keeping a stored note's body text", async () => {
    const db = await openDatabase();
    await db.exec("INSERT INTO notes (id, created_at, title, body_text) VALUES ('n-old', ?, 'old', 'kept text')", [T]);
    const note = (rowId: string, column: string, value: string | number, hlc: string): Change => ({
      ...change(rowId, column, value, hlc),
      table: "notes",
    });
    const changes: Change[] = [
      note("n-old", "title", "renamed", at(T, 1)),
      note("n-new", "created_at", T, at(T, 2)),
      note("n-new", "pinned", 1, at(T, 3)),
    ];
    for (let index = 0; index < 95; index += 1) {
      changes.push(
        change(`t${index}`, "created_at", T + index, at(T + index)),
        change(`t${index}`, "title", `title ${index}`, at(T + index, 1)),
      );
    }
    await receive(db, { type: "changes", afterSeq: 0, seq: 1, changes });
    const tasks = (await snapshot(db)).rows["tasks"]!;
    expect(tasks).toHaveLength(95);
    for (const row of tasks) {
      const index = Number(String(row["id"]).slice(1));
      expect(row).toMatchObject({
        title: `title ${index}`,
        created_at: T + index,
        clock: JSON.stringify({ created_at: at(T + index), title: at(T + index, 1) }),
      });
    }
    expect(await db.query("SELECT id, title, pinned, body_text FROM notes ORDER BY id")).toEqual([
      { id: "n-new", title: "", pinned: 1, body_text: "" },
      { id: "n-old", title: "renamed", pinned: 0, body_text: "kept text" },
    ]);
  });

  it("ignores cells of local-only or unknown columns but still merges their clocks", async () => {
    const db = await openDatabase();
    await storeTask(db, "t", { title: "kept" }, {});
    const before = await task(db, "t");
    const farAhead = at(T + 90_000, 3);
    await receive(db, {
      type: "changes",
      afterSeq: 0,
      seq: 1,
      changes: [
        change("t", "clock", "{}", at(T, 1)),
        change("t", "id", "hijacked", at(T, 2)),
        change("t", "body_text", "x", at(T, 3)),
        change("t", "title = 'x'; --", "x", farAhead),
      ],
    });
    expect(await task(db, "t")).toEqual(before);
    expect(await syncValue(db, "hlc")).toBe(formatHlc({ wall: T + 90_000, counter: 4, deviceId: me }));
  });

  it.each([
    ["seq equal to lastSeq", { afterSeq: 3, seq: 5 }, 5],
    ["afterSeq past lastSeq (a gap)", { afterSeq: 7, seq: 9 }, 5],
  ])("%s changes nothing, not even the device clock", async (_name, seqs, expected) => {
    const db = await openDatabase();
    await storeTask(db, "t", { title: "stored" }, {});
    const before = await snapshot(db);
    const seq = await receive(
      db,
      { type: "changes", ...seqs, changes: [change("t", "title", "new", at(T + 1))] },
      { lastSeq: 5 },
    );
    expect(seq).toBe(expected);
    expect(await snapshot(db)).toEqual(before);
  });

  it("an empty list with a greater seq only advances last_seq", async () => {
    const db = await openDatabase();
    await receive(db, { type: "changes", afterSeq: 2, seq: 4, changes: [] }, { lastSeq: 3 });
    expect((await snapshot(db)).syncState).toEqual([{ key: "last_seq", value: "4" }]);
  });
});

describe("ack", () => {
  /** A local title edit pushed and waiting: gives its change. */
  async function pushedEdit(db: DatabaseAdapter): Promise<Change> {
    await storeTask(db, "t", { title: "before" }, {});
    const [edit] = await writeLocal(db, [{ table: "tasks", row: { id: "t", title: "mine" } }], {
      deviceId: me,
      actor: "user-1",
      now: () => T,
    });
    return edit!;
  }

  it("takes an adjusted cell, removes the acknowledged changes and rewinds lastSeq", async () => {
    const db = await openDatabase();
    const edit = await pushedEdit(db);
    const adjustedHlc = at(T + 3);
    const result = await receive(
      db,
      {
        type: "ack",
        changeIds: [edit.id],
        adjusted: [
          {
            changeId: edit.id,
            cell: { table: "tasks", rowId: "t", column: "title", value: "theirs", hlc: adjustedHlc },
          },
        ],
        afterSeq: 9,
        seq: 10,
      },
      { lastSeq: 12 },
    );
    expect(result).toEqual({ lastSeq: 10, isRewound: true });
    expect(await task(db, "t")).toMatchObject({ title: "theirs", clock: { title: adjustedHlc } });
    expect(await outboxIds(db)).toEqual([]);
    expect(await syncValue(db, "last_seq")).toBe("10");
  });

  it("keeps a newer local write over an adjusted cell, and never lets a cell name a local-only column", async () => {
    const db = await openDatabase();
    const edit = await pushedEdit(db);
    const [newer] = await writeLocal(db, [{ table: "tasks", row: { id: "t", title: "mine again" } }], {
      deviceId: me,
      actor: "user-1",
      now: () => T + 1,
    });
    const cell = (column: string) => ({ table: "tasks", rowId: "t", column, value: "theirs", hlc: at(T + 3) });
    const result = await receive(
      db,
      {
        type: "ack",
        changeIds: [edit.id],
        adjusted: [
          { changeId: edit.id, cell: cell("title") },
          { changeId: edit.id, cell: cell("id") },
        ],
        afterSeq: 4,
        seq: 6,
      },
      { lastSeq: 5 },
    );
    expect(result).toEqual({ lastSeq: 5, isRewound: true });
    expect(await task(db, "t")).toMatchObject({ id: "t", title: "mine again", clock: { title: newer!.hlc } });
    expect(await outboxIds(db)).toEqual([newer!.id]);
  });

  it.each([
    ["follows what was applied", { afterSeq: 10, seq: 12 }, true, 12],
    ["leaves a gap", { afterSeq: 11, seq: 12 }, true, 10],
    ["comes while rewound", { afterSeq: 10, seq: 12 }, false, 10],
  ])("an ack without adjusted cells that %s", async (_name, seqs, canAdvance, expected) => {
    const db = await openDatabase();
    const edit = await pushedEdit(db);
    const result = await receive(
      db,
      { type: "ack", changeIds: [edit.id], adjusted: [], ...seqs },
      { lastSeq: 10, canAdvance },
    );
    expect(result).toEqual({ lastSeq: expected, isRewound: false });
    expect(await syncValue(db, "last_seq")).toBe(expected === 10 ? undefined : String(expected));
    expect(await outboxIds(db)).toEqual([]);
  });
});

describe("reject", () => {
  it("deletes missing rows, reverts refused cells to the service's cell or the default, and rewinds", async () => {
    const db = await openDatabase();
    const write = (rows: Record<string, string | number | null>[], now: number) =>
      writeLocal(
        db,
        rows.map((row) => ({ table: "tasks" as const, row })),
        { deviceId: me, actor: "user-1", now: () => now },
      );
    const created = await write(
      [
        { id: "gone", created_at: T, title: "a" },
        { id: "kept", created_at: T, title: "b" },
      ],
      T,
    );
    const [laterOfGone] = await write([{ id: "gone", title: "a2" }], T + 1);
    const [title, due, rrule] = await write(
      [{ id: "kept", title: "b2", due_date: "2025-01-01", rrule: "FREQ=DAILY" }],
      T + 2,
    );
    const [newerRrule] = await write([{ id: "kept", rrule: "FREQ=WEEKLY" }], T + 3);
    const createdOfGone = created.filter((c) => c.rowId === "gone").map((c) => c.id);

    const result = await receive(
      db,
      {
        type: "reject",
        batches: [
          {
            batchId: created[0]!.batchId,
            changeIds: createdOfGone,
            reason: "row missing",
            missingRows: [{ table: "tasks", rowId: "gone" }],
          },
          { batchId: title!.batchId, changeIds: [title!.id, due!.id, rrule!.id], reason: "conflict", missingRows: [] },
        ],
        current: [{ table: "tasks", rowId: "kept", column: "title", value: "server title", hlc: at(T + 9) }],
        seq: 3,
      },
      { lastSeq: 8 },
    );

    expect(result).toBe(3);
    expect(await task(db, "gone")).toBeUndefined();
    const kept = await task(db, "kept");
    expect(kept).toMatchObject({ title: "server title", due_date: null, rrule: "FREQ=WEEKLY" });
    expect(kept!.clock["title"]).toBe(at(T + 9));
    expect(kept!.clock["due_date"]).toBeUndefined();
    expect(kept!.clock["rrule"]).toBe(newerRrule!.hlc);
    const expectedOutbox = [
      ...created.filter((c) => c.rowId === "kept").map((c) => c.id),
      laterOfGone!.id,
      newerRrule!.id,
    ];
    expect(await outboxIds(db)).toEqual(expectedOutbox);
    expect(await syncValue(db, "last_seq")).toBe("3");
  });

  it("a refused created_at going back to 0 deletes the row", async () => {
    const db = await openDatabase();
    const created = await writeLocal(db, [{ table: "tasks", row: { id: "t", created_at: T, title: "x" } }], {
      deviceId: me,
      actor: "u",
      now: () => T,
    });
    const createdAt = created.find((c) => c.column === "created_at")!;
    await receive(db, {
      type: "reject",
      batches: [{ batchId: createdAt.batchId, changeIds: [createdAt.id], reason: "r", missingRows: [] }],
      current: [],
      seq: 0,
    });
    expect(await task(db, "t")).toBeUndefined();
  });
});

describe("purge", () => {
  it("deletes the rows and leaves their queued changes", async () => {
    const db = await openDatabase();
    const changes = await writeLocal(db, [{ table: "tasks", row: { id: "t", created_at: T, title: "x" } }], {
      deviceId: me,
      actor: "u",
      now: () => T,
    });
    await storeTask(db, "other", {}, {});
    await receive(db, {
      type: "purge",
      rows: [
        { table: "tasks", id: "t" },
        { table: "notes", id: "absent" },
      ],
    });
    expect((await snapshot(db)).rows["tasks"]!.map((row) => row["id"])).toEqual(["other"]);
    expect(await outboxIds(db)).toEqual(changes.map((c) => c.id));
  });
});

describe("welcome", () => {
  async function withHistory(db: DatabaseAdapter) {
    await writeLocal(db, [{ table: "tasks", row: { id: "t1", created_at: T, title: "x" } }], {
      deviceId: me,
      actor: "u",
      now: () => T,
    });
    await storeTask(
      db,
      "t2",
      // done_at: a value its column cannot hold, stored before cells were checked; a reset must
      // not offer it, or the service would refuse the row's whole batch.
      { title: "deleted", deleted_at: T, due_date: "2025-01-01", done_at: "soon" },
      { title: at(T, 3), deleted_at: at(T, 4), due_date: "not a clock", done_at: at(T, 5) },
    );
    await db.exec("INSERT INTO sync_state (key, value) VALUES ('epoch', 'e1'), ('last_seq', '9')");
  }

  it.each([
    ["the same epoch", { epoch: "e1", headSeq: 0, afterSeq: 0 }],
    ["the same epoch and a service ahead", { epoch: "e1", headSeq: 20, afterSeq: 9 }],
  ])("with %s changes nothing", async (_name, fields) => {
    const db = await openDatabase();
    await withHistory(db);
    const before = await snapshot(db);
    expect(await receive(db, { type: "welcome", ...fields }, { lastSeq: 9 })).toEqual({ lastSeq: 9, isReset: false });
    expect(await snapshot(db)).toEqual(before);
  });

  it("stores the first epoch it hears", async () => {
    const db = await openDatabase();
    expect(await receive(db, { type: "welcome", epoch: "e7", headSeq: 4, afterSeq: 0 })).toEqual({
      lastSeq: 0,
      isReset: false,
    });
    expect(await syncValue(db, "epoch")).toBe("e7");
  });

  it.each([
    ["a new epoch", { epoch: "e2", headSeq: 30, afterSeq: 9 }, "e2"],
    ["a service behind this device", { epoch: "e1", headSeq: 5, afterSeq: 9 }, "e1"],
  ])(
    "with %s resets: last_seq 0 and one batch per stored row with the storable cells' existing clocks",
    async (_name, fields, epoch) => {
      const db = await openDatabase();
      await withHistory(db);
      const hlcBefore = await syncValue(db, "hlc");
      expect(await receive(db, { type: "welcome", ...fields }, { lastSeq: 9 })).toEqual({ lastSeq: 0, isReset: true });

      expect(await syncValue(db, "epoch")).toBe(epoch);
      expect(await syncValue(db, "last_seq")).toBe("0");
      expect(await syncValue(db, "hlc")).toBe(hlcBefore);
      const queued = (await db.query("SELECT batch_id, change FROM outbox ORDER BY position")).map((row) => ({
        batch: row["batch_id"],
        ...(JSON.parse(String(row["change"])) as Change),
      }));
      const t1 = (await task(db, "t1"))!;
      expect(queued.map((c) => [c.rowId, c.column, c.value, c.hlc])).toEqual([
        ["t1", "created_at", T, t1.clock["created_at"]],
        ["t1", "title", "x", t1.clock["title"]],
        ["t2", "deleted_at", T, at(T, 4)],
        ["t2", "title", "deleted", at(T, 3)],
      ]);
      expect(queued.map((c) => c.batch)).toEqual(queued.map((c) => c.batchId));
      expect(new Set(queued.filter((c) => c.rowId === "t1").map((c) => c.batchId)).size).toBe(1);
      expect(queued[0]!.batchId).not.toBe(queued[2]!.batchId);
      expect(queued.every((c) => c.deviceId === me && c.actor === "user-1")).toBe(true);
    },
  );
});

describe("cells a column cannot hold", () => {
  it("a changes message applies what its columns can hold, skips and names the rest, and moves on", async () => {
    const db = await openDatabase();
    await storeTask(db, "t", { title: "stored", due_at: 5 }, { title: at(T), due_at: at(T) });
    const raw = {
      type: "changes",
      afterSeq: 0,
      seq: 1,
      changes: [
        change("t", "title", null, at(T + 1), "null-title"),
        change("t", "due_at", "soon", at(T + 1), "text-due"),
        change("t", "reminders", "{not json", at(T + 1), "bad-json"),
        change("t", "done_at", 1.5, at(T + 1), "half"),
        change("t", "sort_key", 7, at(T + 1), "number-key"),
        { ...change("t", "title", "x", at(T + 9), "unreadable"), value: true },
        change("t", "due_date", "2026-03-10", at(T + 1)),
        change("n", "created_at", T, at(T + 1)),
        change("n", "title", "new row", at(T + 1)),
      ],
    };
    const parsed = parseServerMessage(raw);
    if (!parsed.ok || parsed.value.type !== "changes") throw new Error("expected a changes message");
    const skipped: SkippedChange[] = [...(parsed.value.unreadable ?? [])];
    const lastSeq = await db.transaction((tx) =>
      applyChanges({ tx, message: parsed.value as ChangesMessage, lastSeq: 0, deviceId: me, now: T, skipped }),
    );
    expect(lastSeq).toBe(1);
    expect(await syncValue(db, "last_seq")).toBe("1");
    expect(await task(db, "t")).toMatchObject({ title: "stored", due_at: 5, reminders: "[]", sort_key: "", due_date: "2026-03-10" });
    expect(await task(db, "n")).toMatchObject({ title: "new row" });
    expect(skipped.map((entry) => [entry.changeId, entry.column, entry.reason])).toEqual([
      ["unreadable", "title", "a change this client cannot read"],
      ["null-title", "title", "null in a column that needs a value"],
      ["text-due", "due_at", "not a whole number"],
      ["bad-json", "reminders", "not JSON text"],
      ["half", "done_at", "not a whole number"],
      ["number-key", "sort_key", "not text"],
    ]);
    // The skipped cells' clocks are heard all the same.
    expect(await syncValue(db, "hlc")).toBe(at(T + 1, 1, me));
  });

  it("an adjusted cell it cannot hold keeps the pushed value; such a current cell reverts to the default", async () => {
    const db = await openDatabase();
    const written = await writeLocal(
      db,
      [{ table: "tasks", row: { id: "t", created_at: T, title: "mine" } }],
      { deviceId: me, actor: "user-1", now: () => T, newId: (() => { let n = 0; return () => `w${(n += 1)}`; })() },
    );
    const title = written.find((entry) => entry.column === "title")!;
    const skipped: SkippedChange[] = [];
    await db.transaction((tx) =>
      applyAck({
        tx,
        message: {
          type: "ack",
          changeIds: [title.id],
          adjusted: [{ changeId: title.id, cell: { table: "tasks", rowId: "t", column: "title", value: null, hlc: at(T + 5) } }],
          afterSeq: 0,
          seq: 1,
        },
        lastSeq: 0,
        deviceId: me,
        now: T,
        canAdvance: true,
        skipped,
      }),
    );
    expect(await task(db, "t")).toMatchObject({ title: "mine" });
    const again = await writeLocal(db, [{ table: "tasks", row: { id: "t", title: "again" } }], {
      deviceId: me,
      actor: "user-1",
      now: () => T + 10,
      newId: () => "w-again",
    });
    await db.transaction((tx) =>
      applyReject({
        tx,
        message: {
          type: "reject",
          batches: [{ batchId: again[0]!.batchId, changeIds: ["w-again"], reason: "no", missingRows: [] }],
          current: [{ table: "tasks", rowId: "t", column: "title", value: 3, hlc: at(T + 20) }],
          seq: 1,
        },
        lastSeq: 1,
        deviceId: me,
        now: T,
        skipped,
      }),
    );
    expect(await task(db, "t")).toMatchObject({ title: "" });
    expect(skipped.map((entry) => [entry.changeId, entry.reason])).toEqual([
      [title.id, "null in a column that needs a value"],
      [undefined, "not text"],
    ]);
  });
});

describe("invalid messages", () => {
  it.each([
    ["a changes message whose changes are not a list", { type: "changes", afterSeq: 0, seq: 1, changes: {} }],
    ["an ack with a seq as text", { type: "ack", changeIds: ["any"], adjusted: [], afterSeq: 0, seq: "1" }],
    [
      "a purge of a table that is not synced",
      {
        type: "purge",
        rows: [
          { table: "tasks", id: "t" },
          { table: "sync_state", id: "hlc" },
        ],
      },
    ],
    ["a welcome without an epoch", { type: "welcome", headSeq: 0, afterSeq: 99 }],
  ])("%s changes nothing", async (_name, raw) => {
    const db = await openDatabase();
    await storeTask(db, "t", { title: "stored" }, {});
    await db.exec("INSERT INTO sync_state (key, value) VALUES ('epoch', 'e1')");
    const before = await snapshot(db);
    expect(await receive(db, raw)).toMatch(/^invalid \w+ message$/);
    expect(await snapshot(db)).toEqual(before);
  });
});
