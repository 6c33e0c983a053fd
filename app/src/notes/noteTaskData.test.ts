import { describe, expect, it } from "vitest";
import { migratedDatabases, snapshot } from "../../tests/sync/databases";
import type { Event, Note, Task } from "../database/entities";
import { rowToTask } from "../database/rowMapping";
import type { DatabaseAdapter } from "../database/types";
import { dateTimeToMs } from "../recurrence/dates";
import { nextTaskId } from "../recurrence/ids";
import { newEvent, newTask } from "../sync/newEntities";
import { createSave, type Save } from "../sync/save";
import { writeLocal } from "../sync/writePath";
import { newNote } from "./newNote";
import { ensureNoteLink, searchMentionTargets } from "./noteLinks";
import { convertToTask, linkedTasksQuery, taskItemChanged } from "./noteTasks";

const openDatabase = migratedDatabases("note-tasks");
const ZONE = "America/New_York";
const T = dateTimeToMs("2025-03-12", "12:00", ZONE);

function saveOf(db: DatabaseAdapter): Save {
  let ids = 0;
  return createSave(async (writes) => {
    await writeLocal(db, writes, { deviceId: "device-a", actor: "user-1", now: () => T, newId: () => `op-${(ids += 1)}` });
  });
}

async function storedTask(db: DatabaseAdapter, id: string): Promise<Task | undefined> {
  const row = (await db.query("SELECT * FROM tasks WHERE id = ?", [id]))[0];
  return row === undefined ? undefined : rowToTask(row);
}

async function links(db: DatabaseAdapter) {
  return db.query("SELECT from_id, to_type, to_id, kind, area_id FROM links WHERE deleted_at IS NULL ORDER BY to_id, kind");
}

const note: Note = { ...newNote({ title: "Trip", areaId: "area-1", now: T }), id: "note-current" };

describe("searchMentionTargets", () => {
  it("gives notes, tasks and events by latest update, six of each, the current note dropped after the limit", async () => {
    const db = await openDatabase();
    const save = saveOf(db);
    const notes: Note[] = Array.from({ length: 7 }, (_, n) => ({ ...newNote({ title: `note ${n}`, now: n + 1 }), id: `note-${n}` }));
    await save.notes([...notes, { ...note, updatedAt: 100 }, { ...newNote({ title: "", now: 99 }), id: "note-empty" }]);
    await save.notes([{ ...newNote({ title: "gone", now: 200 }), id: "note-trashed", deletedAt: 200 }]);
    await save.tasks([{ ...newTask({ title: "task a", now: 1 }), id: "task-a" }, { ...newTask({ title: "task b", now: 2 }), id: "task-b" }]);
    const series = {
      ...newEvent({ title: "standup", timing: { kind: "allDay", startDate: "2025-03-12", endDate: "2025-03-13" }, recurrence: "FREQ=DAILY", now: 1 }),
      id: "series",
    };
    const exception: Event = { ...series, id: "exception", recurrence: undefined, seriesId: "series", recurrenceId: "2025-03-13", title: "standup moved", updatedAt: 5 };
    await save.events([series, exception]);

    const all = await searchMentionTargets(db, note.id, "");
    expect(all.map(({ type, id }) => `${type}:${id}`)).toEqual([
      // The six latest notes are the current one, the untitled one and notes 6 to 3.
      "note:note-empty",
      "note:note-6",
      "note:note-5",
      "note:note-4",
      "note:note-3",
      "task:task-b",
      "task:task-a",
      "event:exception",
      "event:series",
    ]);
    expect(all[0]!.label).toBe("Untitled");
    const fromAnotherNote = await searchMentionTargets(db, "someone-else", "");
    expect(fromAnotherNote.filter(({ type }) => type === "note").map(({ id }) => id)).toEqual([
      "note-current",
      "note-empty",
      "note-6",
      "note-5",
      "note-4",
      "note-3",
    ]);
    expect((await searchMentionTargets(db, note.id, "NOTE")).map(({ id }) => id)).toEqual(["note-6", "note-5", "note-4", "note-3", "note-2", "note-1"]);
    expect(await searchMentionTargets(db, note.id, "gone")).toEqual([]);
  });

  it.each([
    ["50%", ["50% off"]],
    ["a_b", ["a_b"]],
    ["back\\slash", ["back\\slash"]],
    ["  50  ", ["50% off", "500 off"]],
  ])("takes %j literally", async (query, titles) => {
    const db = await openDatabase();
    const titlesStored = ["50% off", "500 off", "a_b", "axb", "back\\slash", "backslash"];
    await saveOf(db).tasks(titlesStored.map((title, n) => ({ ...newTask({ title, now: 10 - n }), id: `task-${n}` })));
    expect((await searchMentionTargets(db, note.id, query)).map(({ label }) => label)).toEqual(titles);
  });
});

describe("ensureNoteLink", () => {
  it("leaves one row for quick repeated calls, and one per kind", async () => {
    const db = await openDatabase();
    const save = saveOf(db);
    const target = { type: "task", id: "task-1" } as const;
    await Promise.all([
      ensureNoteLink({ db, save, note, target, kind: "mention" }),
      ensureNoteLink({ db, save, note, target, kind: "mention" }),
      ensureNoteLink({ db, save, note, target, kind: "attached" }),
    ]);
    await ensureNoteLink({ db, save, note, target, kind: "mention" });
    expect(await links(db)).toEqual([
      { from_id: note.id, to_type: "task", to_id: "task-1", kind: "attached", area_id: "area-1" },
      { from_id: note.id, to_type: "task", to_id: "task-1", kind: "mention", area_id: "area-1" },
    ]);
  });
});

describe("convertToTask", () => {
  it.each([
    ["Book hotel", false, "Book hotel", null],
    ["", true, "Untitled task", T],
  ])("item %j checked %s saves %j done at %s, then the attached link", async (title, isChecked, storedTitle, doneAt) => {
    const db = await openDatabase();
    await convertToTask({ db, save: saveOf(db), note, item: { taskId: "task-new", title, isChecked }, now: T });
    const rows = await db.query("SELECT title, area_id, done_at, due_date, due_at, rrule FROM tasks WHERE id = 'task-new'");
    expect(rows).toEqual([{ title: storedTitle, area_id: "area-1", done_at: doneAt, due_date: null, due_at: null, rrule: null }]);
    expect(await links(db)).toEqual([{ from_id: note.id, to_type: "task", to_id: "task-new", kind: "attached", area_id: "area-1" }]);
    expect(await linkedTasksQuery(note.id).load(db)).toEqual([{ id: "task-new", isDone: isChecked }]);
  });

  it("adds no link when the task's save fails", async () => {
    const db = await openDatabase();
    const save = saveOf(db);
    const failing: Save = { ...save, tasks: async () => Promise.reject(new Error("disk full")) };
    await expect(convertToTask({ db, save: failing, note, item: { taskId: "t", title: "x", isChecked: false } })).rejects.toThrow("disk full");
    expect(await links(db)).toEqual([]);
  });
});

describe("taskItemChanged", () => {
  it("completes and reopens on the freshest row, and stops once the task matches", async () => {
    const db = await openDatabase();
    const save = saveOf(db);
    await save.tasks([{ ...newTask({ title: "Pack", now: 1 }), id: "task-1", deletedAt: 5 }]);
    await save.tasks([{ edit: { ...(await storedTask(db, "task-1"))!, title: "Pack bags" }, changed: ["title"] }]);

    expect(await taskItemChanged({ db, save, item: { taskId: "task-1", isChecked: true }, now: T, timeZone: ZONE })).toBe(true);
    expect(await storedTask(db, "task-1")).toMatchObject({ title: "Pack bags", completedAt: T, deletedAt: 5 });

    const settled = await snapshot(db);
    expect(await taskItemChanged({ db, save, item: { taskId: "task-1", isChecked: true }, now: T + 1, timeZone: ZONE })).toBe(false);
    expect(await taskItemChanged({ db, save, item: { taskId: "absent", isChecked: true }, now: T + 1, timeZone: ZONE })).toBe(false);
    expect(await snapshot(db)).toEqual(settled);

    expect(await taskItemChanged({ db, save, item: { taskId: "task-1", isChecked: false }, now: T + 2, timeZone: ZONE })).toBe(true);
    expect((await storedTask(db, "task-1"))!.completedAt).toBeUndefined();
  });

  it("completes a repeating task, whose next task is not linked to the note", async () => {
    const db = await openDatabase();
    const save = saveOf(db);
    await convertToTask({ db, save, note, item: { taskId: "water", title: "Water plants", isChecked: false }, now: T });
    await save.tasks([
      { edit: { ...(await storedTask(db, "water"))!, due: { kind: "date", date: "2025-03-12" }, recurrence: "FREQ=DAILY" }, changed: ["due", "recurrence"] },
    ]);
    expect(await taskItemChanged({ db, save, item: { taskId: "water", isChecked: true }, now: T, timeZone: ZONE })).toBe(true);
    expect(await storedTask(db, nextTaskId("water", "2025-03-13"))).toMatchObject({ title: "Water plants", seriesId: "water" });
    expect(await linkedTasksQuery(note.id).load(db)).toEqual([{ id: "water", isDone: true }]);
  });
});
