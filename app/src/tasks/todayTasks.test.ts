// Today's tasks read on real SQLite: the rows left out never change what Today shows, on the day
// read or the next, and splices keep the order a whole read gives.
import { describe, expect, it } from "vitest";
import { migratedDatabases } from "../../tests/sync/databases";
import type { Task } from "../database/entities";
import { rowToTask, taskToRow } from "../database/rowMapping";
import type { DatabaseAdapter } from "../database/types";
import { addDays, dateTimeToMs } from "../recurrence/dates";
import { runLiveQuery, tableRowsQuery } from "../sync/liveQuery";
import { newTask } from "../sync/newEntities";
import { writeLocal } from "../sync/writePath";
import { todayBuckets, toTimelineItems } from "./dayView";
import { todayTasksQuery } from "./todayTasks";

const openDatabase = migratedDatabases("today-tasks");
const writer = { deviceId: "device-1", actor: "user-1" };
const zone = "Europe/Berlin";
const today = "2026-03-10";
const at = (date: string, time: string) => dateTimeToMs(date, time, zone);
const settle = () => new Promise((resolve) => setTimeout(resolve, 20));

function saveTasks(db: DatabaseAdapter, tasks: readonly Task[]) {
  return writeLocal(db, tasks.map((task) => ({ table: "tasks" as const, row: taskToRow(task) })), writer);
}

function task(title: string, fields: Partial<Task> = {}): Task {
  return { ...newTask({ title, now: 1 }), ...fields };
}

/** One task of every kind the page sorts, around the day and the next. */
function taskKinds(): Task[] {
  const start = at(today, "00:00");
  return [
    task("overdue by date", { due: { kind: "date", date: addDays(today, -3) } }),
    task("due today", { due: { kind: "date", date: today } }),
    task("due tomorrow", { due: { kind: "date", date: addDays(today, 1) } }),
    task("due next week", { due: { kind: "date", date: addDays(today, 7) } }),
    task("due at a time yesterday", { due: { kind: "time", at: start - 3_600_000, timeZone: "America/New_York" } }),
    task("due at a time next month", { due: { kind: "time", at: start + 30 * 86_400_000, timeZone: zone } }),
    task("undated"),
    task("done today", { completedAt: start + 60_000, due: { kind: "date", date: addDays(today, -40) } }),
    task("done just before today", { completedAt: start - 1, due: { kind: "date", date: addDays(today, -1) } }),
    task("done long ago", { completedAt: start - 40 * 86_400_000 }),
    task("scheduled today", { schedule: { start: at(today, "10:00"), end: at(today, "11:00"), timeZone: zone } }),
    task("scheduled next week, overdue by date", {
      due: { kind: "date", date: addDays(today, -2) },
      schedule: { start: at(addDays(today, 7), "10:00"), end: at(addDays(today, 7), "11:00"), timeZone: zone },
    }),
    task("done long ago, scheduled today", {
      completedAt: 5,
      schedule: { start: at(today, "12:00"), end: at(today, "13:00"), timeZone: zone },
    }),
    task("deleted, due today", { deletedAt: 7, due: { kind: "date", date: today } }),
  ];
}

/** Rows a peer may have synced in any shape. */
async function insertMalformed(db: DatabaseAdapter): Promise<void> {
  const rows: [string, string, unknown][] = [
    ["impossible date", "due_date", "2025-02-30"],
    ["unpadded date", "due_date", "2026-3-5"],
    ["non-ASCII date", "due_date", "２０２６"],
    ["text completion", "done_at", "yesterday"],
    ["real completion", "done_at", 1.5],
    ["time due without a zone", "due_at", at(today, "09:00")],
    ["schedule without a zone", "sched_start_at", at(today, "08:00")],
  ];
  for (const [title, column, value] of rows) {
    await db.exec(`INSERT INTO tasks (id, created_at, title, ${column}) VALUES (?, 1, ?, ?)`, [`bad-${title}`, title, value as never]);
  }
}

/** What Today shows of a list of tasks on a day: the groups' titles and the timetable's tasks. */
function shown(tasks: readonly Task[], day: string) {
  const titles = (list: readonly Task[]) => list.map((entry) => entry.title);
  const buckets = todayBuckets({ tasks, today: day, timeZone: zone });
  const timeline = toTimelineItems({ occurrences: [], tasks, areas: [], timeZone: zone, includeDueTasks: false });
  return {
    overdue: titles(buckets.overdue),
    dueToday: titles(buckets.dueToday),
    doneToday: titles(buckets.doneToday),
    timeline: timeline.map((item) => item.title),
  };
}

const allTasks = (db: DatabaseAdapter) => tableRowsQuery({ table: "tasks", toEntity: rowToTask }).load(db);

describe("today's tasks", () => {
  it("show what every task shows, today and at tomorrow's rollover, and leave the rest out", async () => {
    const db = await openDatabase();
    await saveTasks(db, taskKinds());
    await insertMalformed(db);
    const every = await allTasks(db);
    const picked = await todayTasksQuery(today, zone).load(db);

    for (const day of [today, addDays(today, 1)]) expect(shown(picked, day), day).toEqual(shown(every, day));
    expect(shown(picked, today).overdue.length).toBeGreaterThan(2);
    const pickedIds = new Set(picked.map((entry) => entry.id));
    const left = every.filter((entry) => !pickedIds.has(entry.id)).map((entry) => entry.title);
    expect(left.sort()).toEqual(["done just before today", "done long ago", "due next week", "non-ASCII date", "undated", "unpadded date"]);
    // The same order as the whole table's.
    expect(picked.map((entry) => entry.id)).toEqual(every.filter((entry) => pickedIds.has(entry.id)).map((entry) => entry.id));
  });

  it("reads every task when the day cannot be placed", async () => {
    const db = await openDatabase();
    await saveTasks(db, taskKinds());
    expect(await todayTasksQuery(today, "Not/AZone").load(db)).toEqual(await allTasks(db));
  });

  it("stay in stored order when an edit brings a task in, and let go of tasks that stop showing", async () => {
    const db = await openDatabase();
    const kinds = taskKinds();
    await saveTasks(db, kinds);
    const query = todayTasksQuery(today, zone);
    const results: Task[][] = [];
    const stop = runLiveQuery({ db, current: () => query, onResult: (tasks) => results.push(tasks) });
    await settle();

    const byTitle = (title: string) => kinds.find((entry) => entry.title === title)!;
    await saveTasks(db, [
      { ...byTitle("due next week"), due: { kind: "date", date: addDays(today, -1) } },
      { ...byTitle("overdue by date"), completedAt: at(today, "00:00") - 86_400_000 },
      task("added later", { due: { kind: "date", date: today } }),
    ]);
    await settle();
    stop();
    const latest = results.at(-1)!;
    expect(latest.map((entry) => entry.title)).toEqual((await query.load(db)).map((entry) => entry.title));
    expect(latest.map((entry) => entry.title)).toContain("due next week");
    expect(latest.map((entry) => entry.title)).not.toContain("overdue by date");
    expect(shown(latest, today)).toEqual(shown(await allTasks(db), today));
  });
});
