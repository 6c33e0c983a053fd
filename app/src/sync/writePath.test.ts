import { describe, expect, it } from "vitest";
import { migratedDatabases, snapshot, syncValue } from "../../tests/sync/databases";
import type { Note, Task } from "../database/entities";
import type { DatabaseAdapter } from "../database/types";
import { formatHlc, maxClockDriftMs } from "./hlc";
import { applyChanges } from "./merge";
import type { Change } from "./messages";
import { createSave } from "./save";
import { writeLocal, type RowWrite } from "./writePath";

const openDatabase = migratedDatabases("write-path");
const device = "device-a";
const T = 1_700_000_000_000;

function writer(db: DatabaseAdapter, deviceId = device) {
  let ids = 0;
  const clock = { now: T };
  const options = { deviceId, actor: "user-1", now: () => clock.now, newId: () => `${deviceId}-id-${(ids += 1)}` };
  const write = (writes: readonly RowWrite[]) => writeLocal(db, writes, options);
  const save = createSave(async (writes) => {
    await write(writes);
  });
  return { write, save, clock };
}

function task(fields: Partial<Task> = {}): Task {
  return {
    id: "task-1",
    createdAt: T,
    updatedAt: T,
    source: "local",
    title: "Buy milk",
    repeatFrom: "due",
    sortKey: "",
    reminders: [],
    ...fields,
  };
}

async function outboxChanges(db: DatabaseAdapter): Promise<Change[]> {
  const rows = await db.query("SELECT change FROM outbox ORDER BY position");
  return rows.map((row) => JSON.parse(String(row["change"])) as Change);
}

async function storedTask(db: DatabaseAdapter, id = "task-1") {
  return (await db.query("SELECT * FROM tasks WHERE id = ?", [id]))[0];
}

describe("local write path", () => {
  it("a new row makes one change per column that differs from its default, in one batch", async () => {
    const db = await openDatabase();
    const { write } = writer(db);
    const changes = await write([{ table: "tasks", row: { ...taskRow(), sort_key: "a0" } }]);

    expect(changes.map((change) => [change.column, change.value])).toEqual([
      ["created_at", T],
      ["updated_at", T],
      ["title", "Buy milk"],
      ["sort_key", "a0"],
    ]);
    expect(new Set(changes.map((change) => change.batchId)).size).toBe(1);
    expect(changes.map((change) => change.hlc)).toEqual(
      [0, 1, 2, 3].map((n) => formatHlc({ wall: T, counter: n, deviceId: device })),
    );
    expect(await outboxChanges(db)).toEqual(changes);
    expect(await syncValue(db, "hlc")).toBe(changes[3]!.hlc);
    const row = await storedTask(db);
    expect(row).toMatchObject({ title: "Buy milk", sort_key: "a0", reminders: "[]", source: "local" });
    expect(JSON.parse(String(row!["clock"]))).toEqual(Object.fromEntries(changes.map((c) => [c.column, c.hlc])));
  });

  it("saving an entity equal to its stored row changes nothing", async () => {
    const db = await openDatabase();
    const { save } = writer(db);
    await save.tasks([task()]);
    const before = await snapshot(db);
    await save.tasks([task()]);
    await save.tasks([task()], { changed: ["title", "due"] });
    expect(await snapshot(db)).toEqual(before);
  });

  it("an edit of one field makes one change and keeps every other stored column, body_text included", async () => {
    const db = await openDatabase();
    const { save } = writer(db);
    const note: Note = {
      id: "note-1",
      createdAt: T,
      updatedAt: T,
      source: "local",
      title: "Plans",
      isPinned: true,
      areaId: "area-1",
    };
    await save.notes([note]);
    await db.exec("UPDATE notes SET body_text = 'kept' WHERE id = 'note-1'");
    const before = (await db.query("SELECT * FROM notes"))[0];
    const outboxBefore = (await outboxChanges(db)).length;

    await save.notes([{ ...note, title: "Holiday plans" }], { changed: ["title"] });

    const added = (await outboxChanges(db)).slice(outboxBefore);
    expect(added.map((change) => [change.column, change.value])).toEqual([["title", "Holiday plans"]]);
    const after = (await db.query("SELECT * FROM notes"))[0];
    expect({ ...after, title: undefined, clock: undefined }).toEqual({ ...before, title: undefined, clock: undefined });
    expect(after).toMatchObject({ title: "Holiday plans", body_text: "kept" });
    expect(JSON.parse(String(after!["clock"]))["title"]).toBe(added[0]!.hlc);
  });

  it("an edit from a stale copy changes only the fields the caller changed", async () => {
    const db = await openDatabase("stale");
    const otherWindow = await openDatabase("stale");
    const here = writer(db);
    await here.save.tasks([task()]);
    const staleCopy = task();

    // Another window sets a due date; another device renames the area link.
    await writer(otherWindow).save.tasks([task({ due: { kind: "date", date: "2025-03-01" } })], { changed: ["due"] });
    const remote: Change = {
      id: "remote-1",
      table: "tasks",
      rowId: "task-1",
      column: "area_id",
      value: "area-9",
      hlc: formatHlc({ wall: T + 5, counter: 0, deviceId: "device-b" }),
      deviceId: "device-b",
      actor: "user-1",
      batchId: "remote-batch",
    };
    await db.transaction((tx) =>
      applyChanges({
        tx,
        message: { type: "changes", afterSeq: 0, seq: 1, changes: [remote] },
        lastSeq: 0,
        deviceId: device,
        now: T,
      }),
    );

    here.clock.now = T + 10;
    await here.save.tasks([{ ...staleCopy, completedAt: T + 10, updatedAt: T + 10 }], {
      changed: ["completedAt", "updatedAt"],
    });

    expect(await storedTask(db)).toMatchObject({
      due_date: "2025-03-01",
      area_id: "area-9",
      done_at: T + 10,
      updated_at: T + 10,
    });
  });

  it("an edit of an item that is no longer stored fails the whole call and stores nothing", async () => {
    const db = await openDatabase();
    const { save } = writer(db);
    await save.tasks([task()]);
    const before = await snapshot(db);
    await expect(save.tasks([task({ id: "gone" })], { changed: ["title", "createdAt"] })).rejects.toThrow(
      "the tasks row gone to edit is no longer stored",
    );
    await expect(
      save.tasks([
        { edit: task({ title: "Renamed" }), changed: ["title"] },
        task({ id: "new-task" }),
        { edit: task({ id: "gone" }), changed: ["title"] },
      ]),
    ).rejects.toThrow("the tasks row gone to edit is no longer stored");
    expect(await snapshot(db)).toEqual(before);
  });

  it("one call writes each row its own way: edits narrowly, new rows whole, derived rows only when absent", async () => {
    const db = await openDatabase("entries");
    const otherWindow = await openDatabase("entries");
    const here = writer(db);
    await here.save.tasks([task(), task({ id: "next-stored", title: "Next", areaId: "area-1" })]);
    const staleCopy = task();
    const staleNext = task({ id: "next-stored", title: "Next" });
    // Between this window's read and its save, another window edits both rows.
    await writer(otherWindow, "device-a").save.tasks([
      { edit: task({ due: { kind: "date", date: "2025-04-01" } }), changed: ["due"] },
      { edit: task({ id: "next-stored", title: "Renamed elsewhere" }), changed: ["title"] },
    ]);

    const outboxBefore = (await outboxChanges(db)).length;
    await here.save.tasks([
      { edit: { ...staleCopy, completedAt: T + 10, updatedAt: T + 10 }, changed: ["completedAt", "updatedAt"] },
      { derived: { ...staleNext, areaId: "area-2" }, whenStored: [] },
      { derived: task({ id: "next-absent", title: "Fresh" }), whenStored: [] },
      task({ id: "brand-new", title: "Whole" }),
    ]);

    expect(await db.query("SELECT id, title, due_date, done_at, area_id FROM tasks ORDER BY id")).toEqual([
      { id: "brand-new", title: "Whole", due_date: null, done_at: null, area_id: null },
      { id: "next-absent", title: "Fresh", due_date: null, done_at: null, area_id: null },
      { id: "next-stored", title: "Renamed elsewhere", due_date: null, done_at: null, area_id: "area-1" },
      { id: "task-1", title: "Buy milk", due_date: "2025-04-01", done_at: T + 10, area_id: null },
    ]);
    const added = (await outboxChanges(db)).slice(outboxBefore);
    expect(added.filter((change) => change.rowId === "next-stored")).toEqual([]);
    expect(new Set(added.map((change) => change.batchId)).size).toBe(1);
  });

  it("a stored derived row takes only its listed fields, a deletion cleared", async () => {
    const db = await openDatabase();
    const { save } = writer(db);
    await save.tasks([task({ id: "derived", title: "Old", areaId: "area-1", deletedAt: T + 1 })]);
    await save.tasks([
      {
        derived: task({ id: "derived", title: "New", areaId: "area-2", deletedAt: undefined, updatedAt: T + 2 }),
        whenStored: ["title", "deletedAt", "updatedAt"],
      },
    ]);
    expect(await storedTask(db, "derived")).toMatchObject({
      title: "New",
      area_id: "area-1",
      deleted_at: null,
      updated_at: T + 2,
    });
  });

  it.each([
    ["a row without an id", [{ table: "tasks", row: { title: "x" } }], "a written row needs an id"],
    [
      "a new row without created_at after a good one",
      [
        { table: "tasks", row: taskRow("task-2") },
        { table: "tasks", row: { id: "new", title: "x" } },
      ],
      "a new tasks row needs created_at",
    ],
    [
      "a new row with created_at 0",
      [{ table: "tasks", row: { ...taskRow("task-3"), created_at: 0 } }],
      "a new tasks row needs created_at",
    ],
  ] as [string, RowWrite[], string][])(
    "a failed write (%s) leaves rows, outbox and clock untouched",
    async (_name, writes, error) => {
      const db = await openDatabase();
      const { save, write } = writer(db);
      await save.tasks([task()]);
      const before = await snapshot(db);
      await expect(write(writes)).rejects.toThrow(error);
      expect(await snapshot(db)).toEqual(before);
    },
  );

  it("a malformed device clock fails the write and rolls it back", async () => {
    const db = await openDatabase();
    const { save } = writer(db);
    await save.tasks([task()]);
    await db.exec("UPDATE sync_state SET value = 'garbage' WHERE key = 'hlc'");
    const before = await snapshot(db);
    await expect(save.tasks([task({ title: "new" })], { changed: ["title"] })).rejects.toThrow("invalid hlc garbage");
    expect(await snapshot(db)).toEqual(before);
  });

  it("the same row twice in one call: the second diffs against the first, one row written, one batch", async () => {
    const db = await openDatabase();
    const { write } = writer(db);
    const changes = await write([
      { table: "tasks", row: taskRow() },
      { table: "tasks", row: { id: "task-1", title: "Second", due_date: "2025-01-02" } },
    ]);
    expect(changes.slice(3).map((change) => [change.column, change.value])).toEqual([
      ["title", "Second"],
      ["due_date", "2025-01-02"],
    ]);
    expect(new Set(changes.map((change) => change.batchId)).size).toBe(1);
    expect(await db.query("SELECT title, due_date FROM tasks")).toEqual([{ title: "Second", due_date: "2025-01-02" }]);
  });

  it("null clears a column and makes a change; a missing column stays as stored", async () => {
    const db = await openDatabase();
    const { write } = writer(db);
    await write([{ table: "tasks", row: { ...taskRow(), due_date: "2025-01-02", rrule: "FREQ=DAILY" } }]);
    const changes = await write([{ table: "tasks", row: { id: "task-1", due_date: null, rrule: undefined } }]);
    expect(changes.map((change) => [change.column, change.value])).toEqual([["due_date", null]]);
    expect(await db.query("SELECT due_date, rrule FROM tasks")).toEqual([{ due_date: null, rrule: "FREQ=DAILY" }]);
  });

  it("a stored clock ahead of the local time: the write keeps that wall and counts on", async () => {
    const db = await openDatabase();
    const { write } = writer(db);
    await db.exec("INSERT INTO sync_state (key, value) VALUES ('hlc', ?)", [
      formatHlc({ wall: T + 60_000, counter: 7, deviceId: "device-b" }),
    ]);
    const columns = [
      "title",
      "due_date",
      "due_tz",
      "rrule",
      "series_id",
      "sort_key",
      "area_id",
      "sched_tz",
      "external_id",
    ];
    const changes = await write([
      {
        table: "tasks",
        row: { id: "task-1", created_at: T, ...Object.fromEntries(columns.map((c) => [c, `v-${c}`])) },
      },
    ]);
    expect(changes).toHaveLength(10);
    expect(changes.map((change) => change.hlc)).toEqual(
      changes.map((_, index) => formatHlc({ wall: T + 60_000, counter: 8 + index, deviceId: device })),
    );
  });

  it("after a peer's clock at the top of the range, later saves still work and issue valid clocks", async () => {
    const db = await openDatabase();
    const { save, clock } = writer(db);
    await save.tasks([task()]);
    for (const [seq, top] of [
      [1, "ffffffffffff-fffe-peer"],
      [2, "ffffffffffff-ffff-peer"],
    ] as const) {
      const poisoned: Change = {
        id: `p${seq}`,
        table: "tasks",
        rowId: "task-1",
        column: "rrule",
        value: "FREQ=DAILY",
        hlc: top,
        deviceId: "peer",
        actor: "u",
        batchId: "pb",
      };
      await db.transaction((tx) =>
        applyChanges({
          tx,
          message: { type: "changes", afterSeq: seq - 1, seq, changes: [poisoned] },
          lastSeq: seq - 1,
          deviceId: device,
          now: T,
        }),
      );
      clock.now += 1;
      await save.tasks([task({ title: `after ${top}`, updatedAt: clock.now })], { changed: ["title", "updatedAt"] });
      expect(await storedTask(db)).toMatchObject({ title: `after ${top}`, updated_at: clock.now });
      expect(await syncValue(db, "hlc")).toMatch(/^[0-9a-f]{12}-[0-9a-f]{4}-device-a$/);
    }
    for (const change of await outboxChanges(db)) expect(change.hlc).toMatch(/^[0-9a-f]{12}-[0-9a-f]{4}-device-a$/);
  });
});

describe("clocks from the future", () => {
  const year2200 = Date.UTC(2200, 0, 1);

  /** Applies one peer's title change as message `seq`, heard at time T. */
  async function hearTitle(db: DatabaseAdapter, seq: number, value: string, hlc: string) {
    const heard: Change = {
      id: `heard-${seq}`,
      table: "tasks",
      rowId: "task-1",
      column: "title",
      value,
      hlc,
      deviceId: "peer",
      actor: "user-1",
      batchId: `heard-batch-${seq}`,
    };
    const message = { type: "changes" as const, afterSeq: seq - 1, seq, changes: [heard] };
    await db.transaction((tx) => applyChanges({ tx, message, lastSeq: seq - 1, deviceId: device, now: T }));
  }

  it.each([
    ["at the top of the range", "ffffffffffff-ffff-peer"],
    ["in the year 2200", formatHlc({ wall: year2200, counter: 0, deviceId: "peer" })],
  ])("a peer clock %s settles its cell but never becomes the device clock; editing that cell fails", async (_name, future) => {
    const db = await openDatabase();
    const { save, clock } = writer(db);
    await save.tasks([task()]);
    const deviceClock = await syncValue(db, "hlc");
    await hearTitle(db, 1, "from the future", future);
    expect(await storedTask(db)).toMatchObject({ title: "from the future" });
    expect(await syncValue(db, "hlc")).toBe(deviceClock);

    const queued = (await outboxChanges(db)).length;
    clock.now += 1;
    await expect(
      save.tasks([task({ title: "mine", updatedAt: clock.now })], { changed: ["title", "updatedAt"] }),
    ).rejects.toThrow(`cannot change title of tasks row task-1: it was set with a clock (${future}) ahead of any this device can issue now`);
    expect(await storedTask(db)).toMatchObject({ title: "from the future", updated_at: T });
    expect(await outboxChanges(db)).toHaveLength(queued);

    await save.tasks([task({ sortKey: "b", updatedAt: clock.now })], { changed: ["sortKey", "updatedAt"] });
    expect(await storedTask(db)).toMatchObject({ sort_key: "b", updated_at: clock.now });
    expect((await syncValue(db, "hlc"))?.slice(0, 12)).toBe(clock.now.toString(16).padStart(12, "0"));
  });

  it("a clock a day ahead is still adopted; one a moment beyond that is not", async () => {
    const db = await openDatabase();
    for (const [seq, wall, adopted] of [
      [1, T + maxClockDriftMs + 1, false],
      [2, T + maxClockDriftMs, true],
    ] as const) {
      await hearTitle(db, seq, "x", formatHlc({ wall, counter: 0, deviceId: "peer" }));
      expect((await syncValue(db, "hlc")) === formatHlc({ wall, counter: 1, deviceId: device })).toBe(adopted);
    }
  });
});

function taskRow(id = "task-1") {
  return { id, created_at: T, updated_at: T, deleted_at: null, source: "local", title: "Buy milk", reminders: "[]" };
}
