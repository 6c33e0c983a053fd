// The engine over a real SQLite file, with the socket and the timers as scripted fakes.
import { describe, expect, it } from "vitest";
import { migratedDatabases, syncValue } from "../../tests/sync/databases";
import type { Task } from "../database/entities";
import type { DatabaseAdapter } from "../database/types";
import { backoffDelay, createSyncEngine, type SyncStatus, type TransportHandlers } from "./engine";
import { formatHlc } from "./hlc";
import type { Change, ClientMessage, PushMessage } from "./messages";
import { createSave } from "./save";
import { SkippedChangesError } from "./skippedChanges";

const openDatabase = migratedDatabases("engine");
const T = 1_700_000_000_000;

interface FakeSocket {
  handlers: TransportHandlers;
  sent: ClientMessage[];
  binary: Uint8Array[];
  closed: boolean;
}

interface FakeTimer {
  delay: number;
  run: () => void;
  cancelled: boolean;
}

async function harness(existing?: DatabaseAdapter) {
  const db = existing ?? (await openDatabase());
  const sockets: FakeSocket[] = [];
  const timers: FakeTimer[] = [];
  const statuses: SyncStatus[] = [];
  const syncErrors: unknown[] = [];
  let revoked = 0;
  let ids = 0;
  const engine = createSyncEngine({
    db,
    transport: {
      open(handlers) {
        const socket: FakeSocket = { handlers, sent: [], binary: [], closed: false };
        sockets.push(socket);
        return {
          send: (message) => socket.sent.push(message),
          sendBinary: (bytes) => socket.binary.push(bytes),
          close: () => {
            socket.closed = true;
          },
        };
      },
    },
    timers: {
      after(delay, run) {
        const timer = { delay, run, cancelled: false };
        timers.push(timer);
        return () => {
          timer.cancelled = true;
        };
      },
    },
    deviceId: "device-a",
    actor: "user-1",
    schemaVersion: 1,
    now: () => T,
    newId: () => `id-${(ids += 1)}`,
    onRevoked: () => {
      revoked += 1;
    },
    yieldTurn: () => Promise.resolve(),
    onSyncError: (error) => syncErrors.push(error),
  });
  engine.onStatus((status) => statuses.push(status));
  const socket = () => sockets[sockets.length - 1]!;
  /** Delivers a service message on the current socket and waits for the engine to act on it. */
  const receive = async (message: unknown) => {
    socket().handlers.onMessage(message);
    await engine.settled();
  };
  const open = async () => {
    socket().handlers.onOpen();
    await engine.settled();
  };
  const sentOf = (type: ClientMessage["type"]) => socket().sent.filter((message) => message.type === type);
  const pushes = () => sentOf("push") as PushMessage[];
  const pendingTimers = () => timers.filter((timer) => !timer.cancelled);
  const fireTimer = async () => {
    const timer = timers.find((candidate) => !candidate.cancelled)!;
    timer.cancelled = true;
    timer.run();
    await engine.settled();
    return timer.delay;
  };
  const save = createSave(engine.write);
  return {
    db,
    engine,
    sockets,
    socket,
    statuses,
    receive,
    open,
    sentOf,
    pushes,
    timers,
    pendingTimers,
    fireTimer,
    save,
    syncErrors,
    revokedCount: () => revoked,
  };
}

type Harness = Awaited<ReturnType<typeof harness>>;

function task(id: string, title = "A task"): Task {
  return { id, createdAt: T, updatedAt: T, source: "local", title, repeatFrom: "due", sortKey: "", reminders: [] };
}

const welcome = (afterSeq: number, headSeq: number, epoch = "epoch-1") => ({
  type: "welcome",
  epoch,
  afterSeq,
  headSeq,
});

async function welcomed(h: Harness, headSeq = 0) {
  await h.engine.start();
  await h.open();
  await h.receive(welcome(0, headSeq));
}

const ack = (changeIds: string[], afterSeq: number, seq: number) => ({
  type: "ack",
  changeIds,
  adjusted: [],
  afterSeq,
  seq,
});

function remoteChange(rowId: string, column: string, value: string | number, wall = T + 1000): Change {
  return {
    id: `remote-${rowId}-${column}`,
    table: "tasks",
    rowId,
    column,
    value,
    hlc: formatHlc({ wall, counter: 0, deviceId: "device-b" }),
    deviceId: "device-b",
    actor: "user-1",
    batchId: `remote-${rowId}`,
  };
}

async function queueRows(db: DatabaseAdapter, batches: [string, number][]) {
  let position = 0;
  for (const [batchId, count] of batches) {
    for (let index = 0; index < count; index += 1) {
      position += 1;
      const change = { ...remoteChange(`row-${position}`, "title", "x"), id: `c-${position}`, batchId };
      await db.exec("INSERT INTO outbox (id, batch_id, change) VALUES (?, ?, ?)", [
        change.id,
        batchId,
        JSON.stringify(change),
      ]);
    }
  }
}

describe("sync engine: connection and state", () => {
  it("goes offline → connecting → syncing with a hello from last_seq, then idle on a caught-up welcome", async () => {
    const h = await harness();
    await h.db.exec("INSERT INTO sync_state (key, value) VALUES ('last_seq', '4')");
    expect(h.engine.status()).toBe("offline");
    await h.engine.start();
    expect(h.engine.status()).toBe("connecting");
    await h.open();
    expect(h.engine.status()).toBe("syncing");
    expect(h.socket().sent).toEqual([{ type: "hello", deviceId: "device-a", lastSeq: 4, schemaVersion: 1 }]);
    await h.receive(welcome(4, 4));
    expect(h.engine.status()).toBe("idle");
    expect(h.statuses).toEqual(["connecting", "syncing", "idle"]);
  });

  it("ignores a welcome that answers an older hello, and pushes nothing before a real one", async () => {
    const h = await harness();
    await h.save.tasks([task("t1")]);
    await h.engine.start();
    await h.open();
    await h.receive(welcome(3, 3));
    expect(h.pushes()).toEqual([]);
    expect(h.engine.status()).toBe("syncing");
    await h.receive(welcome(0, 0));
    expect(h.pushes()).toHaveLength(1);
  });

  it("pushes after the welcome and stays syncing until acks empty the outbox; one push in flight", async () => {
    const h = await harness();
    await h.save.tasks([task("t1")]);
    await welcomed(h);
    expect(h.engine.status()).toBe("syncing");
    const first = h.pushes()[0]!.changes.map((change) => change.id);
    await h.save.tasks([task("t2")]);
    await h.engine.settled();
    expect(h.pushes()).toHaveLength(1);
    await h.receive(ack(first, 0, 1));
    expect(h.pushes()).toHaveLength(2);
    expect(h.engine.status()).toBe("syncing");
    await h.receive(
      ack(
        h.pushes()[1]!.changes.map((change) => change.id),
        1,
        2,
      ),
    );
    expect(h.engine.status()).toBe("idle");
    expect(await h.db.query("SELECT * FROM outbox")).toEqual([]);
    expect(await syncValue(h.db, "last_seq")).toBe("2");
  });

  it("drops changes that come before the welcome and says hello again after it", async () => {
    const h = await harness();
    await h.engine.start();
    await h.open();
    await h.receive({ type: "changes", afterSeq: 0, seq: 1, changes: [remoteChange("r1", "created_at", T)] });
    await h.receive(welcome(0, 1));
    expect(await h.db.query("SELECT id FROM tasks")).toEqual([]);
    expect(h.sentOf("hello")).toHaveLength(2);
  });

  it("a gap applies nothing and asks again from lastSeq", async () => {
    const h = await harness();
    await h.db.exec("INSERT INTO sync_state (key, value) VALUES ('last_seq', '5')");
    await h.engine.start();
    await h.open();
    await h.receive(welcome(5, 9));
    await h.receive({ type: "changes", afterSeq: 7, seq: 9, changes: [remoteChange("r1", "created_at", T)] });
    expect(await h.db.query("SELECT id FROM tasks")).toEqual([]);
    expect(h.sentOf("hello").map((hello) => (hello as { lastSeq: number }).lastSeq)).toEqual([5, 5]);
    await h.receive({ type: "changes", afterSeq: 5, seq: 9, changes: [remoteChange("r1", "created_at", T)] });
    expect(await h.db.query("SELECT id FROM tasks")).toEqual([{ id: "r1" }]);
    expect(h.engine.status()).toBe("idle");
  });

  it.each([
    ["501 rows of one batch go together", [["A", 501]], [["A"]]],
    [
      "300 of A then 300 of B go as two pushes",
      [
        ["A", 300],
        ["B", 300],
      ],
      [["A"], ["B"]],
    ],
    [
      "200 each of A, B and C go as A+B, then C",
      [
        ["A", 200],
        ["B", 200],
        ["C", 200],
      ],
      [["A", "B"], ["C"]],
    ],
  ] as [string, [string, number][], string[][]][])("push windows: %s", async (_, batches, expected) => {
    const h = await harness();
    await queueRows(h.db, batches);
    await welcomed(h);
    for (let index = 0; index < expected.length; index += 1) {
      const pushed = h.pushes()[index]!.changes;
      expect([...new Set(pushed.map((change) => change.batchId))]).toEqual(expected[index]);
      const whole = batches.filter(([batchId]) => expected[index]!.includes(batchId));
      expect(pushed).toHaveLength(whole.reduce((sum, [, count]) => sum + count, 0));
      await h.receive(
        ack(
          pushed.map((change) => change.id),
          0,
          0,
        ),
      );
    }
    expect(h.pushes()).toHaveLength(expected.length);
    expect(h.engine.status()).toBe("idle");
  });

  it("a write resolves once its push has gone out; a write that changes nothing queues no push", async () => {
    const db = await openDatabase();
    let outboxReads = 0;
    const counting: DatabaseAdapter = {
      query: (sql, params) => {
        if (sql.includes("FROM outbox ORDER BY position")) outboxReads += 1;
        return db.query(sql, params);
      },
      exec: (sql, params) => db.exec(sql, params),
      transaction: (fn) => db.transaction(fn),
      onChange: (listener) => db.onChange(listener),
    };
    const h = await harness(counting);
    await welcomed(h);
    await h.save.tasks([task("t1")]);
    expect(h.pushes()).toHaveLength(1);
    await h.receive(ack(h.pushes()[0]!.changes.map((change) => change.id), 0, 1));
    const reads = outboxReads;
    await h.save.tasks([task("t1")]);
    await h.engine.settled();
    expect(outboxReads).toBe(reads);
    expect(h.pushes()).toHaveLength(1);
  });

  it("outbox rows that fail validation neither go out nor hold back the valid ones behind them", async () => {
    const h = await harness();
    for (let index = 0; index < 600; index += 1) {
      await h.db.exec("INSERT INTO outbox (id, batch_id, change) VALUES (?, ?, ?)", [`bad-${index}`, "bad", "{nope"]);
    }
    await h.save.tasks([task("t1")]);
    await welcomed(h);
    expect(h.pushes()).toHaveLength(1);
    expect(h.pushes()[0]!.changes.every((change) => change.rowId === "t1")).toBe(true);
    expect(await h.db.query("SELECT id FROM outbox WHERE batch_id = 'bad'")).toEqual([]);
  });

  it("reconnects after 1, 2, 4 and 8 s, and after a valid message starts again from 1 s", async () => {
    const h = await harness();
    await h.engine.start();
    const delays: number[] = [];
    for (let index = 0; index < 4; index += 1) {
      h.socket().handlers.onClose();
      await h.engine.settled();
      expect(h.engine.status()).toBe("offline");
      delays.push(await h.fireTimer());
    }
    expect(delays).toEqual([1000, 2000, 4000, 8000]);
    expect([5, 6, 7].map(backoffDelay)).toEqual([30000, 30000, 30000]);
    await h.open();
    h.socket().handlers.onClose();
    await h.engine.settled();
    expect(h.pendingTimers().map((timer) => timer.delay)).toEqual([16000]);
    await h.fireTimer();
    await h.open();
    await h.receive(welcome(7, 7));
    h.socket().handlers.onClose();
    await h.engine.settled();
    expect(h.pendingTimers().map((timer) => timer.delay)).toEqual([1000]);
  });

  it("ignores events of a socket it already dropped, and stop during back-off cancels the reconnect", async () => {
    const h = await harness();
    await welcomed(h);
    const old = h.socket();
    h.socket().handlers.onClose();
    await h.engine.settled();
    await h.fireTimer();
    expect(h.sockets).toHaveLength(2);
    old.handlers.onClose();
    old.handlers.onMessage({ type: "changes", afterSeq: 0, seq: 1, changes: [remoteChange("r1", "created_at", T)] });
    await h.engine.settled();
    expect(h.engine.status()).toBe("connecting");
    expect(h.pendingTimers()).toEqual([]);
    h.socket().handlers.onClose();
    await h.engine.settled();
    expect(h.pendingTimers()).toHaveLength(1);
    await h.engine.stop();
    expect(h.pendingTimers()).toEqual([]);
    expect(h.engine.status()).toBe("offline");
    expect(h.sockets).toHaveLength(2);
  });

  it("revoked: offline, onRevoked once, never reconnects", async () => {
    const h = await harness();
    await welcomed(h);
    await h.receive({ type: "revoked", extra: true });
    expect(h.engine.status()).toBe("offline");
    expect(h.revokedCount()).toBe(1);
    expect(h.socket().closed).toBe(true);
    expect(h.pendingTimers()).toEqual([]);
  });

  it("a failing step reports error, drops the socket and schedules a reconnect; the chain goes on", async () => {
    const h = await harness();
    await welcomed(h);
    await h.db.exec("ALTER TABLE tasks RENAME TO tasks_elsewhere");
    await h.receive({ type: "changes", afterSeq: 0, seq: 1, changes: [remoteChange("r1", "created_at", T)] });
    expect(h.engine.status()).toBe("error");
    expect(h.socket().closed).toBe(true);
    expect(h.pendingTimers().map((timer) => timer.delay)).toEqual([1000]);
    await h.db.exec("ALTER TABLE tasks_elsewhere RENAME TO tasks");
    await h.fireTimer();
    expect(h.engine.status()).toBe("connecting");
    expect(await syncValue(h.db, "last_seq")).toBeUndefined();
  });

  it("a step that keeps failing where it failed waits longer each time, although every connection is welcomed", async () => {
    const h = await harness();
    await welcomed(h);
    await h.db.exec("ALTER TABLE tasks RENAME TO tasks_elsewhere");
    const delays: number[] = [];
    for (let index = 0; index < 4; index += 1) {
      await h.receive({ type: "changes", afterSeq: 0, seq: 1, changes: [remoteChange("r1", "created_at", T)] });
      expect(h.engine.status()).toBe("error");
      delays.push(await h.fireTimer());
      await h.open();
      await h.receive(welcome(0, 1));
    }
    expect(delays).toEqual([1000, 2000, 4000, 8000]);
    // Reported once, not once a retry.
    expect(h.syncErrors).toHaveLength(1);
    await h.db.exec("ALTER TABLE tasks_elsewhere RENAME TO tasks");
    await h.receive({ type: "changes", afterSeq: 0, seq: 1, changes: [remoteChange("r1", "created_at", T)] });
    expect(await syncValue(h.db, "last_seq")).toBe("1");
  });

  it("skips what it cannot apply, reports it once and goes on with later messages", async () => {
    const h = await harness();
    await welcomed(h, 2);
    await h.receive({
      type: "changes",
      afterSeq: 0,
      seq: 1,
      changes: [
        remoteChange("r1", "created_at", T),
        { ...remoteChange("r1", "title", "x"), id: "null-title", value: null },
        { ...remoteChange("r1", "sort_key", "x"), id: "from-a-newer-peer", value: { rich: true } },
      ],
    });
    await h.receive({ type: "changes", afterSeq: 1, seq: 2, changes: [remoteChange("r1", "title", "later")] });
    expect(await h.db.query("SELECT id, title FROM tasks")).toEqual([{ id: "r1", title: "later" }]);
    expect(await syncValue(h.db, "last_seq")).toBe("2");
    expect(h.engine.status()).toBe("idle");
    expect(h.sentOf("hello")).toHaveLength(1);
    expect(h.syncErrors).toHaveLength(1);
    const reported = h.syncErrors[0] as SkippedChangesError;
    expect(reported).toBeInstanceOf(SkippedChangesError);
    expect(reported.skipped.map((entry) => entry.changeId)).toEqual(["from-a-newer-peer", "null-title"]);
  });

  it("after a gap asks once; more gaps before the answer ask nothing; a gap the answer leaves goes through the back-off", async () => {
    const h = await harness();
    await welcomed(h, 0);
    const gap = (afterSeq: number) =>
      h.receive({ type: "changes", afterSeq, seq: afterSeq + 1, changes: [remoteChange(`g${afterSeq}`, "created_at", T)] });
    for (const afterSeq of [3, 4, 5]) await gap(afterSeq);
    expect(h.sentOf("hello")).toHaveLength(2);
    await h.receive(welcome(0, 6));
    await gap(6);
    expect(h.engine.status()).toBe("error");
    expect(h.sentOf("hello")).toHaveLength(2);
    const delays: number[] = [];
    for (let round = 0; round < 3; round += 1) {
      delays.push(await h.fireTimer());
      await h.open();
      await h.receive(welcome(0, 7));
      await gap(6);
      await h.receive(welcome(0, 7));
      await gap(6);
      expect(h.sentOf("hello")).toHaveLength(2);
    }
    expect(delays).toEqual([1000, 2000, 4000]);
  });

  it("an epoch change rebuilds the outbox and says hello from 0 before pushing", async () => {
    const h = await harness();
    await h.save.tasks([task("t1")]);
    await welcomed(h);
    await h.receive(
      ack(
        h.pushes()[0]!.changes.map((change) => change.id),
        0,
        3,
      ),
    );
    expect(await h.db.query("SELECT id FROM outbox")).toEqual([]);
    h.socket().handlers.onClose();
    await h.engine.settled();
    await h.fireTimer();
    await h.open();
    await h.receive(welcome(3, 0, "epoch-2"));
    expect(h.sentOf("hello").map((hello) => (hello as { lastSeq: number }).lastSeq)).toEqual([3, 0]);
    expect(h.pushes()).toEqual([]);
    expect((await h.db.query("SELECT id FROM outbox")).length).toBeGreaterThan(0);
    await h.receive(welcome(0, 0, "epoch-2"));
    expect(h.pushes()[0]!.changes.every((change) => change.rowId === "t1")).toBe(true);
  });

  it("a window whose history another window already reset asks again from the shared lastSeq", async () => {
    const first = await harness();
    await first.save.tasks([task("t1")]);
    await first.db.exec("INSERT INTO sync_state (key, value) VALUES ('epoch', 'epoch-1'), ('last_seq', '5')");
    await first.db.exec("DELETE FROM outbox");
    const second = await harness(first.db);
    await first.engine.start();
    await second.engine.start();
    await first.open();
    await first.receive(welcome(5, 9, "epoch-2"));
    expect(await syncValue(first.db, "epoch")).toBe("epoch-2");
    await second.open();
    await second.receive(welcome(5, 9, "epoch-2"));
    expect(second.sentOf("hello").map((hello) => (hello as { lastSeq: number }).lastSeq)).toEqual([5, 0]);
    expect(second.pushes()).toEqual([]);
    await second.receive(welcome(0, 9, "epoch-2"));
    expect(second.pushes()[0]!.changes.every((change) => change.rowId === "t1")).toBe(true);
  });

  it("an ack with adjusted cells keeps the service's value, rewinds and says hello again", async () => {
    const h = await harness();
    await h.save.tasks([task("t1")]);
    await welcomed(h);
    const pushed = h.pushes()[0]!.changes;
    const title = pushed.find((change) => change.column === "title")!;
    await h.receive({
      type: "ack",
      changeIds: pushed.map((change) => change.id),
      adjusted: [
        {
          changeId: title.id,
          cell: { table: "tasks", rowId: "t1", column: "title", value: "Kept", hlc: title.hlc },
        },
      ],
      afterSeq: 0,
      seq: 1,
    });
    expect(h.sentOf("hello")).toHaveLength(2);
    expect(await h.db.query("SELECT title FROM tasks")).toEqual([{ title: "Kept" }]);
  });
});
