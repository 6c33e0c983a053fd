import { describe, expect, it } from "vitest";
import { migratedDatabases, snapshot } from "../../tests/sync/databases";
import type { Task } from "../database/entities";
import { rowToTask } from "../database/rowMapping";
import type { DatabaseAdapter } from "../database/types";
import { dateTimeToMs } from "../recurrence/dates";
import { nextTaskId } from "../recurrence/ids";
import { createSave } from "../sync/save";
import { writeLocal } from "../sync/writePath";
import { saveTaskDone } from "./taskCompletion";

const openDatabase = migratedDatabases("task-completion");
const ZONE = "America/New_York";
const T = dateTimeToMs("2025-03-12", "12:00", ZONE);

function saveOf(db: DatabaseAdapter, deviceId = "device-a") {
  let ids = 0;
  return createSave(async (writes) => {
    await writeLocal(db, writes, { deviceId, actor: "user-1", now: () => T, newId: () => `${deviceId}-${(ids += 1)}` });
  });
}

const task: Task = {
  id: "task-1",
  createdAt: 1,
  updatedAt: 1,
  source: "local",
  title: "Water plants",
  due: { kind: "date", date: "2025-03-12" },
  recurrence: "FREQ=DAILY",
  repeatFrom: "due",
  sortKey: "a0",
  reminders: [],
};
const nextId = nextTaskId("task-1", "2025-03-13");

async function stored(db: DatabaseAdapter, id: string): Promise<Task | undefined> {
  const row = (await db.query("SELECT * FROM tasks WHERE id = ?", [id]))[0];
  return row === undefined ? undefined : rowToTask(row);
}

describe("saving a completion", () => {
  it("writes only the completion on the freshest row, keeps another window's edit, and the next task once", async () => {
    const db = await openDatabase("window");
    const otherWindow = await openDatabase("window");
    await saveOf(db).tasks([task]);
    const staleCopy = task;
    await saveOf(otherWindow).tasks([{ edit: { ...task, title: "Water the ferns" }, changed: ["title"] }]);

    expect(await saveTaskDone({ save: saveOf(db), task: staleCopy, done: true, now: T, timeZone: ZONE })).toBe(true);
    expect(await stored(db, "task-1")).toMatchObject({ title: "Water the ferns", completedAt: T, updatedAt: T });
    expect(await stored(db, nextId)).toMatchObject({ title: "Water plants", seriesId: "task-1", due: { kind: "date", date: "2025-03-13" } });

    // Another window retitles the next task; reopening and completing again from stale copies leave it.
    await saveOf(otherWindow).tasks([{ edit: { ...(await stored(db, nextId))!, title: "Renamed next" }, changed: ["title"] }]);
    await saveOf(otherWindow).tasks([{ edit: { ...task, areaId: "area-2" }, changed: ["areaId"] }]);
    const completedCopy = { ...staleCopy, completedAt: T };
    expect(await saveTaskDone({ save: saveOf(db), task: completedCopy, done: false, now: T + 1, timeZone: ZONE })).toBe(true);
    const reopened = await stored(db, "task-1");
    expect(reopened).toMatchObject({ title: "Water the ferns", areaId: "area-2", updatedAt: T + 1 });
    expect(reopened!.completedAt).toBeUndefined();
    expect(await stored(db, nextId)).toMatchObject({ title: "Renamed next" });

    await saveTaskDone({ save: saveOf(db), task: staleCopy, done: true, now: T + 2, timeZone: ZONE });
    expect(await stored(db, nextId)).toMatchObject({ title: "Renamed next", createdAt: T });
  });

  it("saves nothing for a task already in the state asked, and nothing at all when the task vanished", async () => {
    const db = await openDatabase();
    await saveOf(db).tasks([task]);
    const before = await snapshot(db);
    expect(await saveTaskDone({ save: saveOf(db), task, done: false, now: T, timeZone: ZONE })).toBe(false);
    await expect(
      saveTaskDone({ save: saveOf(db), task: { ...task, id: "vanished" }, done: true, now: T, timeZone: ZONE }),
    ).rejects.toThrow("the tasks row vanished to edit is no longer stored");
    expect(await snapshot(db)).toEqual(before);
  });
});
