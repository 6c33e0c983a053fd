import { afterEach, describe, expect, it } from "vitest";
import { migratedDatabases } from "../../tests/sync/databases";
import type { Area, Event, Link, Note, Task } from "../database/entities";
import { rowToTask } from "../database/rowMapping";
import type { DatabaseAdapter } from "../database/types";
import { addDays, dateTimeToMs, msToDate } from "../recurrence/dates";
import { newTask } from "../sync/newEntities";
import { createSave, type Save, type SaveOptions } from "../sync/save";
import { writeLocal } from "../sync/writePath";
import { runToastAction, toastStore } from "../ui/toasts";
import { selectItem, uiStore } from "../ui/uiState";
import { toTimelineItems } from "./dayView";
import { timelineActions, toggleTaskDone } from "./timelineActions";

const BERLIN = "Europe/Berlin";

interface SaveCall {
  table: string;
  items: readonly unknown[];
  changed?: readonly string[];
  selectionDuringSave: unknown;
}

/** A `Save` that records each call (and what was selected while it ran) and can be told to fail. */
function recordingSave(failWith?: Error): { save: Save; calls: SaveCall[] } {
  const calls: SaveCall[] = [];
  const operation =
    <T>(table: string) =>
    async (items: readonly T[], options?: SaveOptions<T>): Promise<void> => {
      calls.push({ table, items, changed: options?.changed as readonly string[] | undefined, selectionDuringSave: uiStore.get().selection });
      await Promise.resolve();
      if (failWith !== undefined) throw failWith;
    };
  return {
    calls,
    save: {
      areas: operation<Area>("areas"),
      events: operation<Event>("events"),
      tasks: operation<Task>("tasks"),
      notes: operation<Note>("notes"),
      links: operation<Link>("links"),
    },
  };
}

const toastTexts = () => toastStore.get().toasts.map((toast) => toast.message);

afterEach(() => {
  selectItem(undefined);
  toastStore.set({ toasts: [] });
});

describe("timeline actions with a recording save", () => {
  it("select a created event only once its save has completed, and nothing when it fails", async () => {
    const start = dateTimeToMs("2026-03-10", "14:00", BERLIN);
    const ok = recordingSave();
    await timelineActions({ save: ok.save, events: [], timeZone: BERLIN }).onCreate({ start, end: start + 1_800_000 });
    expect(ok.calls).toHaveLength(1);
    const created = ok.calls[0]!.items[0] as Event;
    expect(created).toMatchObject({ title: "New event", timing: { kind: "timed", start, end: start + 1_800_000, timeZone: BERLIN } });
    expect(created.areaId).toBeUndefined();
    expect(ok.calls[0]!.selectionDuringSave).toBeUndefined();
    expect(uiStore.get().selection).toEqual({
      kind: "event",
      occurrence: { seriesId: created.id, recurrenceId: "2026-03-10T13:00:00Z", event: created, timing: created.timing },
    });

    selectItem(undefined);
    const failing = recordingSave(new Error("disk full"));
    await timelineActions({ save: failing.save, events: [], timeZone: BERLIN }).onCreate({ start, end: start + 1 });
    expect(uiStore.get().selection).toBeUndefined();
    expect(toastTexts()).toEqual(["disk full"]);
  });

  it("move an event in its own zone, refuse a series it cannot find, and take a task move as a narrow schedule", async () => {
    const tokyoStart = dateTimeToMs("2026-03-10", "09:00", "Asia/Tokyo");
    const single: Event = {
      id: "e1", title: "Call", status: "confirmed", reminders: [], createdAt: 1, updatedAt: 1, source: "local",
      timing: { kind: "timed", start: tokyoStart, end: tokyoStart + 3_600_000, timeZone: "Asia/Tokyo" },
    };
    const scheduled: Task = { ...newTask({ title: "Write", now: 1 }), schedule: { start: 0, end: 1, timeZone: BERLIN } };
    const occurrence = { seriesId: "e1", recurrenceId: "2026-03-10T00:00:00Z", event: single, timing: single.timing };
    const items = toTimelineItems({ occurrences: [occurrence], tasks: [scheduled], areas: [], timeZone: BERLIN, includeDueTasks: false });
    const { save, calls } = recordingSave();
    const actions = timelineActions({ save, events: [single], timeZone: BERLIN });

    expect(await actions.onChange(items[0]!, { start: 5_000, end: 9_000 })).toBe(true);
    expect(calls[0]).toMatchObject({ table: "events", changed: ["timing", "updatedAt"] });
    expect((calls[0]!.items[0] as Event).timing).toEqual({ kind: "timed", start: 5_000, end: 9_000, timeZone: "Asia/Tokyo" });

    expect(await timelineActions({ save, events: [], timeZone: BERLIN }).onChange(items[0]!, { start: 1, end: 2 })).toBe(false);
    expect(calls).toHaveLength(1);

    expect(await actions.onChange(items[1]!, { start: 7_000, end: 8_000 })).toBe(true);
    expect(calls[1]).toMatchObject({ table: "tasks", changed: ["schedule", "updatedAt"] });
    expect((calls[1]!.items[0] as Task).schedule).toEqual({ start: 7_000, end: 8_000, timeZone: BERLIN });
  });

  it("answer false and save nothing when a repeating event's move gets no scope", async () => {
    const start = dateTimeToMs("2026-03-10", "09:00", BERLIN);
    const series: Event = {
      id: "daily", title: "Stand-up", status: "confirmed", reminders: [], createdAt: 1, updatedAt: 1, source: "local",
      recurrence: "FREQ=DAILY", timing: { kind: "timed", start, end: start + 900_000, timeZone: BERLIN },
    };
    const occurrence = { seriesId: "daily", recurrenceId: "2026-03-10T08:00:00Z", event: series, timing: series.timing };
    const [item] = toTimelineItems({ occurrences: [occurrence], tasks: [], areas: [], timeZone: BERLIN, includeDueTasks: false });
    const { save, calls } = recordingSave();
    expect(await timelineActions({ save, events: [series], timeZone: BERLIN }).onChange(item!, { start: start + 3_600_000, end: start + 4_500_000 })).toBe(false);
    expect(calls).toEqual([]);
  });

  it("answer false and show the error when a move fails to save", async () => {
    const scheduled: Task = { ...newTask({ title: "Write", now: 1 }), schedule: { start: 0, end: 1, timeZone: BERLIN } };
    const [item] = toTimelineItems({ occurrences: [], tasks: [scheduled], areas: [], timeZone: BERLIN, includeDueTasks: false });
    const { save } = recordingSave(new Error("database is locked"));
    expect(await timelineActions({ save, events: [], timeZone: BERLIN }).onChange(item!, { start: 1, end: 2 })).toBe(false);
    expect(toastTexts()).toEqual(["database is locked"]);
  });
});

describe("ticking on real SQLite", () => {
  const openDatabase = migratedDatabases("tick");
  const windowSave = (db: DatabaseAdapter) => createSave((writes) => writeLocal(db, writes, { deviceId: "device-1", actor: "user-1" }).then(() => {}));
  const stored = async (db: DatabaseAdapter, id: string) => rowToTask((await db.query("SELECT * FROM tasks WHERE id = ?", [id]))[0]!)!;

  it("completes a repeating task with its next task in one batch, and Undo reopens it and leaves the next task", async () => {
    const db = await openDatabase();
    const today = msToDate(Date.now(), BERLIN);
    const task = newTask({ title: "Water plants", due: { kind: "date", date: today }, recurrence: "FREQ=DAILY", now: 1 });
    await windowSave(db).tasks([task]);
    await toggleTaskDone({ task, timeZone: BERLIN, save: windowSave(db) });
    const afterTick = (await db.query("SELECT * FROM tasks ORDER BY created_at")).map((row) => rowToTask(row)!);
    expect(afterTick).toHaveLength(2);
    const next = afterTick.find((entry) => entry.id !== task.id)!;
    expect(next).toMatchObject({ seriesId: task.id, title: "Water plants", due: { kind: "date", date: addDays(today, 1) } });
    expect(next.completedAt).toBeUndefined();
    expect(afterTick.find((entry) => entry.id === task.id)!.completedAt).toEqual(expect.any(Number));

    const batches = async () =>
      (await db.query("SELECT change FROM outbox ORDER BY position")).map(
        (row) => JSON.parse(String(row["change"])) as { rowId: string; column: string; batchId: string },
      );
    const tickBatch = (await batches()).filter((change) => change.rowId === next.id)[0]!.batchId;
    const tickChanges = (await batches()).filter((change) => change.batchId === tickBatch);
    expect(tickChanges.filter((change) => change.rowId === task.id).map((change) => change.column).sort()).toEqual(["done_at", "updated_at"]);

    expect(toastStore.get().toasts.map((toast) => [toast.message, toast.actionLabel])).toEqual([["Task completed", "Undo"]]);
    runToastAction(toastStore.get().toasts[0]!);
    await new Promise((resume) => setTimeout(resume, 50));
    expect((await stored(db, task.id)).completedAt).toBeUndefined();
    expect((await stored(db, next.id)).completedAt).toBeUndefined();
    expect(await db.query("SELECT COUNT(*) AS count FROM tasks")).toEqual([{ count: 2 }]);
  });

  it("keeps a title another window changed between this window's read and its tick, undo or schedule", async () => {
    const first = await openDatabase("shared");
    const second = await openDatabase("shared");
    const task = newTask({ title: "Old title", due: { kind: "date", date: "2026-03-10" }, now: 1 });
    await windowSave(first).tasks([task]);
    const staleCopy = await stored(first, task.id);

    const retitle = async (title: string) => {
      const fresh = await stored(second, task.id);
      await windowSave(second).tasks([{ ...fresh, title, updatedAt: Date.now() }], { changed: ["title", "updatedAt"] });
    };

    await retitle("Renamed before the tick");
    await toggleTaskDone({ task: staleCopy, timeZone: BERLIN, save: windowSave(first) });
    expect(await stored(first, task.id)).toMatchObject({ title: "Renamed before the tick", completedAt: expect.any(Number) });

    await retitle("Renamed before the undo");
    runToastAction(toastStore.get().toasts.at(-1)!);
    await new Promise((resume) => setTimeout(resume, 50));
    const undone = await stored(first, task.id);
    expect(undone.title).toBe("Renamed before the undo");
    expect(undone.completedAt).toBeUndefined();
    expect(undone.updatedAt).toBeGreaterThan(task.updatedAt);

    await retitle("Renamed before the schedule");
    const [item] = toTimelineItems({
      occurrences: [], tasks: [{ ...staleCopy, schedule: { start: 0, end: 1, timeZone: BERLIN } }], areas: [], timeZone: BERLIN, includeDueTasks: false,
    });
    expect(await timelineActions({ save: windowSave(first), events: [], timeZone: BERLIN }).onChange(item!, { start: 60_000, end: 120_000 })).toBe(true);
    expect(await stored(first, task.id)).toMatchObject({ title: "Renamed before the schedule", schedule: { start: 60_000, end: 120_000 } });

    const titleChanges = (await first.query("SELECT change FROM outbox ORDER BY position"))
      .map((row) => JSON.parse(String(row["change"])) as { column: string; value: unknown })
      .filter((change) => change.column === "title")
      .map((change) => change.value);
    // The first window's stale copy never wrote its old title back.
    expect(titleChanges).toEqual(["Old title", "Renamed before the tick", "Renamed before the undo", "Renamed before the schedule"]);
  });
});
