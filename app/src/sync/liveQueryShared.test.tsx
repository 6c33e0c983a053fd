// @vitest-environment jsdom
// Live-query hooks on real SQLite: hooks asking for one table share one read and one subscription.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { migratedDatabases } from "../../tests/sync/databases";
import type { Event, Note, Task } from "../database/entities";
import { eventToRow, rowToEvent, rowToNote, rowToTask, taskToRow } from "../database/rowMapping";
import type { DatabaseAdapter } from "../database/types";
import { preloadLiveQuery, tableRowsQuery, useEvents, useTableRows, useTasks } from "./liveQuery";
import { newEvent, newTask } from "./newEntities";
import { ServicesProvider, type Services } from "./ServicesProvider";
import { writeLocal } from "./writePath";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const openDatabase = migratedDatabases("live-shared");
const writer = { deviceId: "device-1", actor: "user-1" };
const roots: Root[] = [];
const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 30)));

afterEach(async () => {
  for (const root of roots.splice(0)) await act(async () => root.unmount());
});

/** The adapter with every statement it reads recorded. */
function recording(db: DatabaseAdapter): { db: DatabaseAdapter; reads: string[] } {
  const reads: string[] = [];
  return {
    reads,
    db: { ...db, query: (sql, params) => (reads.push(sql), db.query(sql, params)) },
  };
}

function saveTasks(db: DatabaseAdapter, tasks: readonly Task[]) {
  return writeLocal(db, tasks.map((task) => ({ table: "tasks" as const, row: taskToRow(task) })), writer);
}

type Seen = { tasks?: Task[]; events?: Event[] };

function TasksProbe({ seen }: { seen: Seen }) {
  seen.tasks = useTasks();
  return null;
}

function BothProbe({ seen }: { seen: Seen }) {
  seen.tasks = useTasks();
  seen.events = useEvents();
  return null;
}

async function mount(db: DatabaseAdapter, children: React.ReactNode): Promise<Root> {
  const root = createRoot(document.createElement("div"));
  roots.push(root);
  await act(async () => root.render(<ServicesProvider services={{ db, sync: {} } as unknown as Services}>{children}</ServicesProvider>));
  return root;
}

const readsOf = (reads: string[], table: string) => reads.filter((sql) => new RegExp(`FROM ${table}\\b`).test(sql)).length;

describe("shared live queries", () => {
  it("read a table once for every hook that asks for it, and follow writes for all of them", async () => {
    const { db, reads } = recording(await openDatabase());
    await saveTasks(db, [newTask({ title: "first", now: 1 })]);
    const [page, sidebar] = [{} as Seen, {} as Seen];
    await mount(db, (
      <>
        <BothProbe seen={page} />
        <TasksProbe seen={sidebar} />
      </>
    ));
    await settle();
    expect(readsOf(reads, "tasks")).toBe(1);
    expect(readsOf(reads, "events")).toBe(1);
    expect(page.tasks!.map((task) => task.title)).toEqual(["first"]);
    expect(sidebar.tasks).toBe(page.tasks);

    await saveTasks(db, [newTask({ title: "second", now: 2 })]);
    await settle();
    expect(readsOf(reads, "tasks")).toBe(2);
    expect(sidebar.tasks!.map((task) => task.title)).toEqual(["first", "second"]);
    expect(sidebar.tasks).toBe(page.tasks);

    // A hook mounted later starts from the shared result, with no read of its own.
    const late: Seen = {};
    await mount(db, <TasksProbe seen={late} />);
    expect(late.tasks).toBe(page.tasks);
    expect(readsOf(reads, "tasks")).toBe(2);

    // Once nobody listens, writes read nothing; the next hook reads afresh.
    for (const mounted of roots.splice(0)) await act(async () => mounted.unmount());
    await saveTasks(db, [newTask({ title: "third", now: 3 })]);
    await settle();
    expect(readsOf(reads, "tasks")).toBe(2);
    const again: Seen = {};
    await mount(db, <TasksProbe seen={again} />);
    await settle();
    expect(readsOf(reads, "tasks")).toBe(3);
    expect(again.tasks!.map((task) => task.title)).toEqual(["first", "second", "third"]);
  });

  it("start on a preload, which the first hook joins, and stop once the hold ends with nobody listening", async () => {
    const { db, reads } = recording(await openDatabase());
    await saveTasks(db, [newTask({ title: "first", now: 1 })]);
    preloadLiveQuery(db, tableRowsQuery({ table: "tasks", toEntity: rowToTask }), 300);
    expect(readsOf(reads, "tasks")).toBe(1);
    await settle();
    const page: Seen = {};
    await mount(db, <TasksProbe seen={page} />);
    expect(page.tasks!.map((task) => task.title)).toEqual(["first"]);
    expect(readsOf(reads, "tasks")).toBe(1);

    // The hold ends while the page still listens: the query goes on for the page.
    await act(() => new Promise((resolve) => setTimeout(resolve, 350)));
    await saveTasks(db, [newTask({ title: "second", now: 2 })]);
    await settle();
    expect(page.tasks!.map((task) => task.title)).toEqual(["first", "second"]);

    // A preload no page joined reads nothing more once its hold is over.
    for (const mounted of roots.splice(0)) await act(async () => mounted.unmount());
    preloadLiveQuery(db, tableRowsQuery({ table: "events", toEntity: rowToEvent }), 50);
    await settle();
    await act(() => new Promise((resolve) => setTimeout(resolve, 100)));
    const eventReads = readsOf(reads, "events");
    await writeLocal(db, [{ table: "events", row: eventToRow(newEvent({ title: "Later", timing: { kind: "allDay", startDate: "2026-03-10", endDate: "2026-03-11" }, now: 4 })) }], writer);
    await settle();
    expect(readsOf(reads, "events")).toBe(eventReads);
  });

  it("keep queries on different adapters apart", async () => {
    const [first, second] = [await openDatabase(), await openDatabase()];
    await saveTasks(first, [newTask({ title: "only in the first", now: 1 })]);
    const [seenFirst, seenSecond] = [{} as Seen, {} as Seen];
    await mount(first, <TasksProbe seen={seenFirst} />);
    await mount(second, <TasksProbe seen={seenSecond} />);
    await settle();
    expect(seenFirst.tasks!.map((task) => task.title)).toEqual(["only in the first"]);
    expect(seenSecond.tasks).toEqual([]);
  });
});

describe("whole-table reads", () => {
  it("leave out the clock and a note's body text and still make the entities a full row makes", async () => {
    const { db, reads } = recording(await openDatabase());
    await saveTasks(db, [newTask({ title: "with a clock", now: 1 }), { ...newTask({ title: "done", now: 2 }), completedAt: 5 }]);
    const event = newEvent({ title: "Standup", timing: { kind: "allDay", startDate: "2026-03-10", endDate: "2026-03-11" }, now: 3 });
    await writeLocal(db, [{ table: "events", row: eventToRow(event) }], writer);
    await db.exec("INSERT INTO notes (id, created_at, title, body_text, clock) VALUES ('n', 1, 'Plan', 'a long body', '{}')");

    const cases: [string, (row: Record<string, unknown>) => unknown][] = [
      ["tasks", (row) => rowToTask(row as never)],
      ["events", (row) => rowToEvent(row as never)],
      ["notes", (row) => rowToNote(row as never)],
    ];
    for (const [table, toEntity] of cases) {
      const whole = (await db.query(`SELECT * FROM ${table}`)).flatMap((row) => toEntity(row) ?? []);
      const cut = await tableRowsQuery({ table, toEntity: (row) => toEntity(row) as { id: string } | undefined }).load(db);
      expect(cut, table).toEqual(whole);
      expect(whole.length, table).toBeGreaterThan(0);
    }
    const liveReads = reads.filter((sql) => !sql.startsWith("SELECT *"));
    expect(liveReads.length).toBeGreaterThan(0);
    for (const sql of liveReads) expect(sql).not.toMatch(/\bclock\b|\bbody_text\b/);
  });

  it("take only the named table's rows through the mapper the hook gives", async () => {
    const db = await openDatabase();
    await db.exec("INSERT INTO notes (id, created_at, title, body_text, clock) VALUES ('n', 1, 'Plan', 'body', '{}')");
    const seen: { notes?: Note[] } = {};
    function NotesProbe() {
      seen.notes = useTableRows({ table: "notes", toEntity: rowToNote });
      return null;
    }
    await mount(db, <NotesProbe />);
    await settle();
    expect(seen.notes!.map((note) => note.title)).toEqual(["Plan"]);
  });
});
