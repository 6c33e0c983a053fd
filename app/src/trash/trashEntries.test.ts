import { describe, expect, test } from "vitest";
import type { Area, Event, Note, Task } from "../database/entities";
import { createSave } from "../sync/save";
import type { RowWrite } from "../sync/writePath";
import { restoreEvent, trashDaysLeft, trashEntries, trashWindowMs } from "./trashEntries";

const day = 86_400_000;
const now = 1_800_000_000_000;
const base = { createdAt: 1, updatedAt: 1, source: "local" as const };

function recordingSave() {
  const calls: RowWrite[][] = [];
  return { calls, save: createSave(async (writes) => void calls.push([...writes])) };
}

function event(id: string, fields: Partial<Event> = {}): Event {
  return { ...base, id, title: id, timing: { kind: "allDay", startDate: "2026-01-05", endDate: "2026-01-06" }, status: "confirmed", reminders: [], ...fields };
}
const task = (id: string, deletedAt?: number): Task => ({ ...base, id, title: id, repeatFrom: "due", sortKey: "", reminders: [], deletedAt });
const note = (id: string, title: string, deletedAt?: number): Note => ({ ...base, id, title, isPinned: false, deletedAt });
const area = (id: string, deletedAt?: number): Area => ({ ...base, id, name: id, color: "red", sortKey: id, deletedAt });

describe("trash entries", () => {
  test("what is listed, in which order and with which words", () => {
    const same = now - 5 * day;
    const { save } = recordingSave();
    const entries = trashEntries({
      events: [event("series", { deletedAt: same }), event("exception", { seriesId: "series", recurrenceId: "2026-01-05", deletedAt: same }), event("live")],
      tasks: [task("old task", now - 20 * day), task("live task")],
      notes: [note("n1", "", same)],
      areas: [area("Errands", same), area("newest", now - 1000)],
      now,
      save,
    });
    expect(entries.map((entry) => [entry.kind, entry.title])).toEqual([
      ["Area", "newest"],
      ["Event", "series"],
      ["Note", "Untitled"],
      ["Area", "Errands"],
      ["Task", "old task"],
    ]);
  });

  test.each([
    { name: "exactly 30 days ago", deletedAt: now - trashWindowMs, listed: false },
    { name: "29 days and 1 hour ago", deletedAt: now - 29 * day - 3_600_000, listed: true },
    { name: "a moment ago", deletedAt: now - 1, listed: true },
  ])("deleted $name: listed $listed", ({ deletedAt, listed }) => {
    const entries = trashEntries({ events: [], tasks: [task("t", deletedAt)], notes: [], areas: [], now, save: recordingSave().save });
    expect(entries.length).toBe(listed ? 1 : 0);
  });

  test.each([
    { deletedAt: now, left: 30 },
    { deletedAt: now - 1, left: 30 },
    { deletedAt: now - day, left: 29 },
    { deletedAt: now - 29 * day - 3_600_000, left: 1 },
    { deletedAt: now - trashWindowMs, left: 0 },
    { deletedAt: now - 40 * day, left: 0 },
  ])("trashDaysLeft, deleted $deletedAt: $left", ({ deletedAt, left }) => {
    expect(trashDaysLeft(deletedAt, now)).toBe(left);
  });
});

describe("restoring", () => {
  test("a series comes back with the exceptions deleted with it, in one save of two fields each", async () => {
    const deletedAt = now - day;
    const series = event("series", { deletedAt, title: "stale title" });
    const together = event("together", { seriesId: "series", recurrenceId: "2026-01-05", deletedAt });
    const earlier = event("earlier", { seriesId: "series", recurrenceId: "2026-01-06", deletedAt: deletedAt - 5000 });
    const other = event("other series' exception", { seriesId: "elsewhere", recurrenceId: "2026-01-05", deletedAt });
    const { calls, save } = recordingSave();
    await restoreEvent({ event: series, events: [series, together, earlier, other], save });
    expect(calls).toHaveLength(1);
    expect(calls[0]!.map((write) => [write.row["id"], write.kind, Object.keys(write.row).sort(), write.row["deleted_at"]])).toEqual([
      ["series", "edit", ["deleted_at", "id", "updated_at"], null],
      ["together", "edit", ["deleted_at", "id", "updated_at"], null],
    ]);
  });

  test("restoring an area or a task writes only its deletion", async () => {
    const { calls, save } = recordingSave();
    const entries = trashEntries({ events: [], tasks: [task("t", now - 10)], notes: [], areas: [area("a", now - 20)], now, save });
    for (const entry of entries) await entry.restore();
    expect(calls.map((writes) => writes.map((write) => [write.table, Object.keys(write.row).sort()]))).toEqual([
      [["tasks", ["deleted_at", "id", "updated_at"]]],
      [["areas", ["deleted_at", "id", "updated_at"]]],
    ]);
  });
});
