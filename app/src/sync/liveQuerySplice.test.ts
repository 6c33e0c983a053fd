import { describe, expect, it } from "vitest";
import { migratedDatabases } from "../../tests/sync/databases";
import type { Task } from "../database/entities";
import { rowToTask, taskToRow } from "../database/rowMapping";
import type { DatabaseAdapter, WrittenRows } from "../database/types";
import { runLiveQuery, spliceRows, tableRowsQuery } from "./liveQuery";
import { newTask } from "./newEntities";
import { deleteRow } from "./workingSet";
import { writeLocal } from "./writePath";

const openDatabase = migratedDatabases("live-splice");
const writer = { deviceId: "device-1", actor: "user-1" };
const settle = () => new Promise((resolve) => setTimeout(resolve, 20));
const tasksQuery = () => tableRowsQuery({ table: "tasks", toEntity: rowToTask });

function saveTasks(db: DatabaseAdapter, tasks: readonly Task[]) {
  return writeLocal(db, tasks.map((task) => ({ table: "tasks" as const, row: taskToRow(task) })), writer);
}

function watchTasks(db: DatabaseAdapter) {
  const results: Task[][] = [];
  const stop = runLiveQuery({ db, current: tasksQuery, onResult: (tasks) => results.push(tasks) });
  return { results, latest: () => results.at(-1)!, stop };
}

describe("change notifications name the rows written", () => {
  it("per table, unless some write to the table named none", async () => {
    const db = await openDatabase();
    const seen: [string[], [string, string[]][]][] = [];
    db.onChange((tables, rows) => seen.push([[...tables], [...rows].map(([table, ids]) => [table, [...ids]])]));
    await db.transaction(async (tx) => {
      await tx.exec("INSERT INTO tasks (id, created_at) VALUES ('a', 1)", [], ["a"]);
      await tx.exec("INSERT INTO tasks (id, created_at) VALUES ('b', 1)", [], ["b"]);
      await tx.exec("INSERT INTO events (id, created_at) VALUES ('e', 1)", [], ["e"]);
      await tx.exec("UPDATE events SET title = 'all of them'");
    });
    await saveTasks(db, [newTask({ title: "through the write path", now: 1 })]);
    expect(seen[0]).toEqual([["tasks", "events"], [["tasks", ["a", "b"]]]]);
    const [tables, rows] = seen[1]!;
    expect(tables).toContain("tasks");
    expect(rows.find(([table]) => table === "tasks")![1]).toHaveLength(1);
  });
});

describe("whole-table live queries", () => {
  it("read again only the rows named, keeping the others as they were", async () => {
    const db = await openDatabase();
    const [first, second, third] = ["one", "two", "three"].map((title, index) => newTask({ title, now: index + 1 }));
    await saveTasks(db, [first!, second!, third!]);
    const live = watchTasks(db);
    await settle();
    const before = live.latest();
    expect(before.map((task) => task.title)).toEqual(["one", "two", "three"]);

    const fourth = newTask({ title: "four", now: 4 });
    await saveTasks(db, [{ ...second!, title: "two, renamed" }, fourth]);
    await db.transaction((tx) => deleteRow(tx, "tasks", first!.id));
    await settle();
    const after = live.latest();
    expect(after.map((task) => task.title)).toEqual(["two, renamed", "three", "four"]);
    expect(after[1]).toBe(before[2]);
    expect(after).toEqual(await tasksQuery().load(db));

    // A write that names no rows reads the whole table.
    await db.exec("UPDATE tasks SET title = upper(title)");
    await settle();
    expect(live.latest().map((task) => task.title)).toEqual(["TWO, RENAMED", "THREE", "FOUR"]);
    expect(live.latest()[0]).not.toBe(after[0]);
    live.stop();
  });

  it("end where a whole read ends after any run of named, unnamed and overlapping writes", async () => {
    const db = await openDatabase();
    let seed = 7;
    const random = (below: number) => {
      seed = (seed * 1_103_515_245 + 12_345) % 2_147_483_648;
      return seed % below;
    };
    const live = watchTasks(db);
    const ids: string[] = [];
    for (let step = 0; step < 120; step += 1) {
      const choice = random(10);
      if (choice < 4 || ids.length === 0) {
        const created = Array.from({ length: 1 + random(3) }, (_, index) => newTask({ title: `t${step}.${index}`, now: step }));
        ids.push(...created.map((task) => task.id));
        void saveTasks(db, created);
      } else if (choice < 7) {
        const id = ids[random(ids.length)]!;
        void db.exec("UPDATE tasks SET title = ? WHERE id = ?", [`edited ${step}`, id], [id]);
      } else if (choice < 9) {
        const id = ids.splice(random(ids.length), 1)[0]!;
        void db.transaction((tx) => deleteRow(tx, "tasks", id));
      } else {
        void db.exec("UPDATE tasks SET title = title || '!' WHERE rowid % 2 = 0");
      }
      if (random(4) === 0) await settle();
    }
    await settle();
    await settle();
    expect(live.latest()).toEqual(await tasksQuery().load(db));
    live.stop();
  });

  it("read the whole table once more after a failed read, at the next change", async () => {
    const db = await openDatabase();
    let failNext = false;
    const rows: WrittenRows[] = [];
    const query = tasksQuery();
    const failing = {
      ...query,
      reloadRows: (adapter: DatabaseAdapter, previous: Task[], written: WrittenRows) => {
        rows.push(written);
        if (failNext) {
          failNext = false;
          return Promise.reject(new Error("disk gone"));
        }
        return query.reloadRows!(adapter, previous, written);
      },
    };
    const results: Task[][] = [];
    runLiveQuery({ db, current: () => failing, onResult: (tasks) => results.push(tasks) });
    await settle();
    failNext = true;
    await saveTasks(db, [newTask({ title: "lost in the failed read", now: 1 })]);
    await settle();
    expect(results.map((result) => result.length)).toEqual([0]);
    await saveTasks(db, [newTask({ title: "next", now: 2 })]);
    await settle();
    expect(results.at(-1)!.map((task) => task.title)).toEqual(["lost in the failed read", "next"]);
    expect(rows).toHaveLength(1);
  });
});

it("spliceRows drops rows that vanished or no longer map, and appends new ones in stored order", () => {
  const item = (id: string, version = 0) => ({ id, version });
  const previous = [item("a"), item("b"), item("c")];
  const next = spliceRows(previous, new Set(["a", "c", "d", "e"]), [
    { id: "c", entity: undefined },
    { id: "e", entity: item("e") },
    { id: "a", entity: item("a", 1) },
    { id: "d", entity: item("d") },
  ]);
  expect(next).toEqual([item("a", 1), item("b"), item("e"), item("d")]);
  expect(next[1]).toBe(previous[1]);
});
