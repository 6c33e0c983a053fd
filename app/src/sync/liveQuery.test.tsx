import { renderToString } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { migratedDatabases } from "../../tests/sync/databases";
import { rowToEvent } from "../database/rowMapping";
import type { DatabaseAdapter } from "../database/types";
import { runLiveQuery, subscribeLiveQuery, tableRowsQuery } from "./liveQuery";
import { newEvent, newTask } from "./newEntities";
import { ServicesProvider, useServices, type Services } from "./ServicesProvider";

const openDatabase = migratedDatabases("live-query");
const T = 1_700_000_000_000;

const settle = () => new Promise((resolve) => setTimeout(resolve, 10));

/** A load whose answers the test releases by hand, in any order. */
function manualLoads() {
  const pending: ((value: string) => void)[] = [];
  let failNext = false;
  return {
    pending,
    failNext: () => {
      failNext = true;
    },
    load: () =>
      failNext
        ? ((failNext = false), Promise.reject(new Error("disk gone")))
        : new Promise<string>((resolve) => pending.push(resolve)),
  };
}

describe("live queries", () => {
  it("re-run on writes naming their tables, and not on writes to other tables", async () => {
    const db = await openDatabase();
    const results: number[] = [];
    const stop = runLiveQuery({
      db,
      current: () => ({
        tables: ["tasks"],
        load: async (adapter: DatabaseAdapter) => (await adapter.query("SELECT id FROM tasks")).length,
      }),
      onResult: (count) => results.push(count),
    });
    await settle();
    await db.exec("INSERT INTO tasks (id, created_at) VALUES ('t1', 1)");
    await db.exec("INSERT INTO outbox (id, batch_id, change) VALUES ('c', 'b', '{}')");
    await settle();
    expect(results).toEqual([0, 1]);
    stop();
    await db.exec("INSERT INTO tasks (id, created_at) VALUES ('t2', 1)");
    await settle();
    expect(results).toEqual([0, 1]);
  });

  it("keeps only the latest load's result, and the previous one when a load fails", async () => {
    const db = await openDatabase();
    const loads = manualLoads();
    const results: string[] = [];
    runLiveQuery({
      db,
      current: () => ({ tables: ["tasks"], load: loads.load }),
      onResult: (value) => results.push(value),
    });
    loads.pending[0]!("first");
    await settle();
    await db.exec("INSERT INTO tasks (id, created_at) VALUES ('a', 1)");
    await db.exec("INSERT INTO tasks (id, created_at) VALUES ('b', 1)");
    loads.pending[2]!("third");
    loads.pending[1]!("second, finishing late");
    await settle();
    expect(results).toEqual(["first", "third"]);
    loads.failNext();
    await db.exec("INSERT INTO tasks (id, created_at) VALUES ('c', 1)");
    await settle();
    expect(results).toEqual(["first", "third"]);
  });

  it("share one run per key: one read a change for every user, the last result for a newcomer, none once all left", async () => {
    const db = await openDatabase();
    let loads = 0;
    const query = {
      tables: ["tasks"],
      key: "task-count",
      load: async (adapter: DatabaseAdapter) => {
        loads += 1;
        return (await adapter.query("SELECT id FROM tasks")).length;
      },
    };
    const first: number[] = [];
    const second: number[] = [];
    const stopFirst = subscribeLiveQuery(db, query, (count) => first.push(count));
    const stopSecond = subscribeLiveQuery(db, query, (count) => second.push(count));
    await settle();
    await db.exec("INSERT INTO tasks (id, created_at) VALUES ('t1', 1)");
    await settle();
    expect([first, second, loads]).toEqual([[0, 1], [0, 1], 2]);
    const late: number[] = [];
    const stopLate = subscribeLiveQuery(db, query, (count) => late.push(count));
    expect([late, loads]).toEqual([[1], 2]);
    stopFirst();
    stopSecond();
    stopLate();
    await db.exec("INSERT INTO tasks (id, created_at) VALUES ('t2', 1)");
    await settle();
    expect(loads).toBe(2);
    // A later user starts a run of its own and reads afresh.
    const again: number[] = [];
    const stopAgain = subscribeLiveQuery(db, query, (count) => again.push(count));
    await settle();
    expect([again, loads]).toEqual([[2], 3]);
    stopAgain();
  });

  it("table rows leave out rows that do not exist yet and keep deleted ones", async () => {
    const db = await openDatabase();
    const event = newEvent({
      title: "Standup",
      timing: { kind: "allDay", startDate: "2026-12-16", endDate: "2026-12-17" },
      now: T,
    });
    await db.exec(
      "INSERT INTO events (id, created_at, title, all_day, start_date, end_date) VALUES (?, ?, ?, 1, '2026-12-16', '2026-12-17')",
      [event.id, T, "kept"],
    );
    await db.exec("INSERT INTO events (id, created_at, deleted_at, title) VALUES ('gone', ?, ?, 'deleted')", [T, T]);
    await db.exec("INSERT INTO events (id, created_at, title) VALUES ('stub', 0, 'stub')");
    const rows = await tableRowsQuery({ table: "events", toEntity: rowToEvent }).load(db);
    expect(rows.map((row) => row.title).sort()).toEqual(["deleted", "kept"]);
  });
});

describe("entity factories", () => {
  it("a new task sorts by its creation time, padded to 15 digits", () => {
    const task = newTask({ title: "Call", now: T });
    expect(task.sortKey).toBe(`00${T}`);
    expect(task).toMatchObject({ repeatFrom: "due", reminders: [], createdAt: T, updatedAt: T, source: "local" });
    expect(task.completedAt).toBeUndefined();
  });

  it("a new event is confirmed, local, and has a fresh time-ordered id", () => {
    const timing = { kind: "timed", start: T, end: T + 3_600_000, timeZone: "Europe/Berlin" } as const;
    const first = newEvent({ title: "A", timing, now: T });
    const second = newEvent({ title: "B", timing, now: T });
    expect(first).toMatchObject({ status: "confirmed", source: "local", reminders: [], timing });
    expect(first.id < second.id).toBe(true);
  });
});

describe("services", () => {
  function Probe({ seen }: { seen: Services[] }) {
    seen.push(useServices());
    return null;
  }

  it("are given below the provider and missing outside it", () => {
    const services = { db: {}, sync: {} } as unknown as Services;
    const seen: Services[] = [];
    renderToString(
      <ServicesProvider services={services}>
        <Probe seen={seen} />
      </ServicesProvider>,
    );
    expect(seen).toEqual([services]);
    expect(() => renderToString(<Probe seen={[]} />)).toThrow("ServicesProvider is missing");
  });
});
