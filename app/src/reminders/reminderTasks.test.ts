// The reminder checks' tasks read on real SQLite: leaving out tasks without reminders never
// changes which reminders fire, and edits that add or clear a reminder reach the checks.
import { describe, expect, it } from "vitest";
import { migratedDatabases } from "../../tests/sync/databases";
import type { Task } from "../database/entities";
import { rowToTask, taskToRow } from "../database/rowMapping";
import type { DatabaseAdapter } from "../database/types";
import { dateTimeToMs } from "../recurrence/dates";
import { reminderSchedule } from "../recurrence/reminderSchedule";
import { runLiveQuery, tableRowsQuery } from "../sync/liveQuery";
import { newTask } from "../sync/newEntities";
import { writeLocal } from "../sync/writePath";
import { reminderTasksQuery } from "./useReminderNotifications";

const openDatabase = migratedDatabases("reminder-tasks");
const writer = { deviceId: "device-1", actor: "user-1" };
const zone = "Europe/Berlin";
const dueAt = dateTimeToMs("2026-03-10", "10:00", zone);
const settle = () => new Promise((resolve) => setTimeout(resolve, 20));

function saveTasks(db: DatabaseAdapter, tasks: readonly Task[]) {
  return writeLocal(db, tasks.map((task) => ({ table: "tasks" as const, row: taskToRow(task) })), writer);
}

function task(title: string, fields: Partial<Task> = {}): Task {
  return { ...newTask({ title, now: 1 }), due: { kind: "time", at: dueAt, timeZone: zone }, ...fields };
}

const titles = (tasks: readonly Task[]) => tasks.map((entry) => entry.title).sort();
const fires = (tasks: readonly Task[]) =>
  reminderSchedule({ events: [], exceptions: [], tasks, now: dueAt - 86_400_000, until: dueAt + 86_400_000, timeZone: zone });

describe("the reminder checks' tasks", () => {
  it("hold every task that can fire and none with an empty list", async () => {
    const db = await openDatabase();
    await saveTasks(db, [
      task("no reminders"),
      task("fifteen minutes before", { reminders: [{ kind: "beforeStart", minutes: 15 }] }),
      task("the day before", { due: { kind: "date", date: "2026-03-10" }, reminders: [{ kind: "atTime", time: "18:00", daysBefore: 1 }] }),
      task("done, with a reminder", { completedAt: 5, reminders: [{ kind: "beforeStart", minutes: 5 }] }),
    ]);
    // Stored by a peer in shapes this version does not write.
    const raw: [string, unknown][] = [
      ["spaced empty list", "[ ]"],
      ["not a list", "{}"],
      ["unreadable", "[{"],
      ["reminder as bytes", Buffer.from('[{"kind":"beforeStart","minutes":1}]')],
    ];
    for (const [title, reminders] of raw) {
      await db.exec("INSERT INTO tasks (id, created_at, title, due_at, due_tz, reminders) VALUES (?, 1, ?, ?, ?, ?)", [
        `raw-${title}`,
        title,
        dueAt,
        zone,
        reminders as never,
      ]);
    }
    const every = await tableRowsQuery({ table: "tasks", toEntity: rowToTask }).load(db);
    const picked = await reminderTasksQuery().load(db);

    expect(fires(picked)).toEqual(fires(every));
    expect(fires(picked)).toHaveLength(2);
    expect(titles(every.filter((entry) => !picked.some((kept) => kept.id === entry.id)))).toEqual(["no reminders"]);
  });

  it("take in a task given a reminder and let go of one whose reminders are cleared", async () => {
    const db = await openDatabase();
    const quiet = task("quiet");
    const loud = task("loud", { reminders: [{ kind: "beforeStart", minutes: 15 }] });
    await saveTasks(db, [quiet, loud]);
    const results: Task[][] = [];
    const stop = runLiveQuery({ db, current: () => reminderTasksQuery(), onResult: (tasks) => results.push(tasks) });
    await settle();
    expect(titles(results.at(-1)!)).toEqual(["loud"]);

    await saveTasks(db, [{ ...quiet, reminders: [{ kind: "beforeStart", minutes: 30 }] }, { ...loud, reminders: [] }]);
    await settle();
    stop();
    expect(titles(results.at(-1)!)).toEqual(["quiet"]);
    expect(fires(results.at(-1)!).map((fire) => fire.fireAt)).toEqual([dueAt - 30 * 60_000]);
  });
});
