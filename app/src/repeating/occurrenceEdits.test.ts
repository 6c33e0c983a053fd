import { afterEach, describe, expect, it } from "vitest";
import { migratedDatabases, snapshot } from "../../tests/sync/databases";
import type { Event } from "../database/entities";
import { rowToEvent } from "../database/rowMapping";
import type { DatabaseAdapter } from "../database/types";
import { dateTimeToMs } from "../recurrence/dates";
import { expandSeries, type Occurrence } from "../recurrence/expand";
import { exceptionId } from "../recurrence/ids";
import { createSave, type Save } from "../sync/save";
import { writeLocal, type RowWrite } from "../sync/writePath";
import { deleteOccurrence, editOccurrence } from "./occurrenceEdits";
import { askScope, registerScopePrompt, resolveScope, scopePromptStore } from "./scopePrompt";

const openDatabase = migratedDatabases("occurrence-edits");
const ZONE = "Europe/Berlin";
const T = Date.parse("2025-03-01T12:00:00Z");

let unregister: (() => void) | undefined;
afterEach(() => {
  unregister?.();
  unregister = undefined;
});

/** A mounted prompt that answers every question with `scope` (or nothing). */
function answering(scope: "this" | "following" | "all" | undefined): void {
  unregister = registerScopePrompt();
  const stop = scopePromptStore.subscribe(() => {
    if (scopePromptStore.get().action !== undefined) queueMicrotask(() => resolveScope(scope));
  });
  const previous = unregister;
  unregister = () => {
    stop();
    previous();
  };
}

let ids = 0;
function saveOf(db: DatabaseAdapter) {
  return createSave(async (writes) => {
    await writeLocal(db, writes, { deviceId: "device-a", actor: "user-1", now: () => T, newId: () => `id-${(ids += 1)}` });
  });
}

function recordingSave(): { save: Save; calls: (readonly RowWrite[])[] } {
  const calls: (readonly RowWrite[])[] = [];
  return { save: createSave(async (writes) => void calls.push(writes)), calls };
}

const start = dateTimeToMs("2025-03-08", "09:00", ZONE);
const series: Event = {
  id: "series",
  createdAt: T - 10,
  updatedAt: T - 10,
  source: "local",
  title: "Stand-up",
  timing: { kind: "timed", start, end: start + 1_800_000, timeZone: ZONE },
  recurrence: "FREQ=DAILY",
  status: "confirmed",
  reminders: [],
};

function occurrenceOn(event: Event, date: string): Occurrence {
  const from = dateTimeToMs(date, "00:00", ZONE);
  return expandSeries({ series: event, exceptions: [], range: { start: from, end: from + 86_400_000 }, timeZone: ZONE })[0]!;
}

async function storedEvents(db: DatabaseAdapter): Promise<Event[]> {
  return (await db.query("SELECT * FROM events ORDER BY id")).map((row) => rowToEvent(row)!);
}

describe("the scope question", () => {
  it("with no prompt mounted answers nothing at once", async () => {
    await expect(askScope("edit")).resolves.toBeUndefined();
    expect(scopePromptStore.get().action).toBeUndefined();
  });

  it("a second question answers the first with nothing; a prompt going away answers the pending one", async () => {
    unregister = registerScopePrompt();
    const first = askScope("edit");
    const second = askScope("delete");
    await expect(first).resolves.toBeUndefined();
    expect(scopePromptStore.get().action).toBe("delete");
    unregister();
    unregister = undefined;
    await expect(second).resolves.toBeUndefined();
    expect(scopePromptStore.get()).toMatchObject({ action: undefined, resolve: undefined });
  });

  it("an answer settles the question and clears it; each question counts up", async () => {
    unregister = registerScopePrompt();
    const before = scopePromptStore.get().question;
    const asked = askScope("edit");
    expect(scopePromptStore.get()).toMatchObject({ action: "edit", question: before + 1 });
    resolveScope("following");
    await expect(asked).resolves.toBe("following");
    expect(scopePromptStore.get().action).toBeUndefined();
  });
});

describe("editing and deleting occurrences", () => {
  it("gives missing without a series and cancelled when dismissed; neither saves", async () => {
    const { save, calls } = recordingSave();
    const occurrence = occurrenceOn(series, "2025-03-10");
    expect(await editOccurrence({ events: [], occurrence, patch: { title: "x" }, save })).toBe("missing");
    answering(undefined);
    expect(await editOccurrence({ events: [series], occurrence, patch: { title: "x" }, save })).toBe("cancelled");
    expect(await deleteOccurrence({ events: [series], occurrence, save })).toBe("cancelled");
    expect(calls).toEqual([]);
  });

  it("a single event changes without a question", async () => {
    const { save, calls } = recordingSave();
    const single = { ...series, recurrence: undefined };
    const asked: unknown[] = [];
    const stop = scopePromptStore.subscribe(() => asked.push(scopePromptStore.get().action));
    const result = await editOccurrence({ events: [single], occurrence: occurrenceOn(single, "2025-03-08"), patch: { title: "Once" }, save });
    stop();
    expect(result).toBe("saved");
    expect(asked).toEqual([]);
    expect(calls).toEqual([[{ table: "events", kind: "edit", row: { id: "series", title: "Once", updated_at: expect.any(Number) } }]]);
  });

  it("an occurrence the series no longer has fails and saves nothing", async () => {
    const db = await openDatabase();
    await saveOf(db).events([series]);
    const before = await snapshot(db);
    const moved = { ...series, timing: { ...series.timing, start: start + 3_600_000, end: start + 5_400_000 } };
    answering("this");
    await expect(
      editOccurrence({ events: [moved], occurrence: occurrenceOn(series, "2025-03-10"), patch: { title: "x" }, save: saveOf(db) }),
    ).rejects.toThrow("recurrenceId 2025-03-10T08:00:00Z is not an occurrence of series series");
    expect(await snapshot(db)).toEqual(before);
  });

  it("another window's change between read and edit survives this, all and delete-this", async () => {
    const db = await openDatabase("windows");
    const otherWindow = await openDatabase("windows");
    await saveOf(db).events([series]);
    const pageList = [series];
    const occurrence = occurrenceOn(series, "2025-03-10");
    const rid = occurrence.recurrenceId;

    // The other window retitles the series and makes the exception first, with a location.
    await saveOf(otherWindow).events([{ edit: { ...series, title: "Daily sync" }, changed: ["title"] }]);
    await saveOf(otherWindow).events([
      { ...series, id: exceptionId("series", rid), seriesId: "series", recurrenceId: rid, recurrence: undefined, location: "Room 7", createdAt: T - 5 },
    ]);

    answering("this");
    expect(await editOccurrence({ events: pageList, occurrence, patch: { areaId: "area-1" }, save: saveOf(db), now: () => T + 1 })).toBe("saved");
    const exception = (await storedEvents(db)).find((event) => event.id === exceptionId("series", rid))!;
    expect(exception).toMatchObject({ location: "Room 7", areaId: "area-1", createdAt: T - 5, updatedAt: T + 1 });

    unregister?.();
    answering("all");
    await editOccurrence({ events: pageList, occurrence, patch: { reminders: [{ kind: "beforeStart", minutes: 5 }] }, save: saveOf(db) });
    expect((await storedEvents(db)).find((event) => event.id === "series")).toMatchObject({
      title: "Daily sync",
      reminders: [{ kind: "beforeStart", minutes: 5 }],
    });

    // Deleting "this" from the stale list cancels the stored exception and keeps what it holds.
    unregister?.();
    answering("this");
    await saveOf(otherWindow).events([{ edit: { ...exception, deletedAt: T + 2 }, changed: ["deletedAt"] }]);
    expect(await deleteOccurrence({ events: pageList, occurrence, save: saveOf(db) })).toBe("saved");
    const cancelled = (await storedEvents(db)).find((event) => event.id === exceptionId("series", rid))!;
    expect(cancelled).toMatchObject({ location: "Room 7", areaId: "area-1", status: "cancelled" });
    expect(cancelled.deletedAt).toBeUndefined();
  });

  it("following saves the split in one call", async () => {
    const db = await openDatabase();
    await saveOf(db).events([series]);
    answering("following");
    await editOccurrence({ events: [series], occurrence: occurrenceOn(series, "2025-03-10"), patch: { title: "Later" }, save: saveOf(db) });
    const stored = await storedEvents(db);
    expect(stored.map((event) => [event.title, event.recurrence, event.splitFromId])).toEqual(
      expect.arrayContaining([
        ["Stand-up", "FREQ=DAILY;UNTIL=20250310T075959Z", undefined],
        ["Later", "FREQ=DAILY", "series"],
      ]),
    );
    expect(await db.query("SELECT DISTINCT batch_id FROM outbox")).toHaveLength(2);
  });
});
