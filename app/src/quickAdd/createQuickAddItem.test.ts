import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installMemoryStorage } from "../../tests/support/memoryStorage";
import { migratedDatabases } from "../../tests/sync/databases";
import type { Area } from "../database/entities";
import { rowToEvent, rowToNote, rowToTask } from "../database/rowMapping";
import type { DatabaseAdapter } from "../database/types";
import { newArea } from "../tasks/areas";
import { createSave, type Save } from "../sync/save";
import { writeLocal } from "../sync/writePath";
import { setSharingUsage } from "../telemetry/shareUsage";
import { setTelemetrySink, type UsageEvent } from "../telemetry/sink";
import { createQuickAddItem } from "./createQuickAddItem";
import { parseQuickAdd, type QuickAddItem } from "./parseQuickAdd";

const BERLIN = "Europe/Berlin";
const NOW = Date.parse("2026-03-10T09:30:00+01:00");
const parse = (text: string) => parseQuickAdd({ text, now: NOW, timeZone: BERLIN });

const openDatabase = migratedDatabases("quick-add");
const windowSave = (db: DatabaseAdapter): Save =>
  createSave((writes) => writeLocal(db, writes, { deviceId: "device-1", actor: "user-1" }).then(() => {}));
const count = async (db: DatabaseAdapter, table: string) => Number((await db.query(`SELECT COUNT(*) AS n FROM ${table}`))[0]!["n"]);

/** Usage events as they reach the sink, each with the number of stored items of its type at that moment. */
function recordEvents(db: DatabaseAdapter): { name: string; type: unknown; storedThen: Promise<number> }[] {
  const seen: { name: string; type: unknown; storedThen: Promise<number> }[] = [];
  setTelemetrySink({
    capture: (event: UsageEvent) => seen.push({ name: event.name, type: event["type"], storedThen: count(db, `${String(event["type"])}s`) }),
    capturePageview: () => {},
    captureError: () => {},
  });
  return seen;
}

beforeEach(() => {
  installMemoryStorage();
});
afterEach(() => setTelemetrySink(undefined));

describe("createQuickAddItem on real SQLite through the write path", () => {
  const work: Area = { ...newArea({ name: "Work", color: "blue", now: 1 }), id: "area-work" };
  const otherWork: Area = { ...newArea({ name: "WORK", color: "red", now: 2 }), id: "area-work-2" };
  const home: Area = { ...newArea({ name: "Home office", color: "teal", now: 3 }), id: "area-home" };
  const areas = [work, otherWork, home];

  it.each([
    ["Plan #work", "area-work"],
    ['Plan #"home OFFICE"', "area-home"],
    ["Plan #garden", "area-fallback"],
    ["Plan", "area-fallback"],
  ])("%s is filed under %s, and no area row is made", async (text, areaId) => {
    const db = await openDatabase();
    await windowSave(db).areas(areas);
    const result = await createQuickAddItem({ parsed: parse(text), areas, fallbackAreaId: "area-fallback", now: NOW, save: windowSave(db) });
    expect(result.kind).toBe("task");
    const stored = rowToTask((await db.query("SELECT * FROM tasks"))[0]!)!;
    expect(stored.areaId).toBe(areaId);
    expect(await count(db, "areas")).toBe(3);
  });

  it("without a fallback an unknown area leaves the item without one", async () => {
    const db = await openDatabase();
    await createQuickAddItem({ parsed: parse("/n Ideas #garden"), areas, fallbackAreaId: undefined, now: NOW, save: windowSave(db) });
    const note = rowToNote((await db.query("SELECT * FROM notes"))[0]!)!;
    expect(note.areaId).toBeUndefined();
    expect(await count(db, "areas")).toBe(0);
  });

  it("stores each kind, answers with what to open or select, and sends the usage event once the row exists", async () => {
    const db = await openDatabase();
    const events = recordEvents(db);
    const save = windowSave(db);

    const note = await createQuickAddItem({ parsed: parse("/n Meeting notes #work"), areas, fallbackAreaId: undefined, now: NOW, save });
    const storedNote = rowToNote((await db.query("SELECT * FROM notes"))[0]!)!;
    expect(note).toEqual({ kind: "note", noteId: storedNote.id });
    expect(storedNote).toMatchObject({ title: "Meeting notes", areaId: "area-work", isPinned: false, createdAt: NOW, updatedAt: NOW, source: "local" });

    const task = await createQuickAddItem({ parsed: parse("Call mom due tomorrow 9am every day"), areas, fallbackAreaId: undefined, now: NOW, save });
    const storedTask = rowToTask((await db.query("SELECT * FROM tasks"))[0]!)!;
    expect(task).toEqual({ kind: "task", selection: { kind: "task", taskId: storedTask.id } });
    expect(storedTask).toMatchObject({
      title: "Call mom",
      due: { kind: "time", at: Date.parse("2026-03-11T09:00:00+01:00"), timeZone: BERLIN },
      recurrence: "FREQ=DAILY",
    });

    const event = await createQuickAddItem({ parsed: parse("Lunch with Alex tomorrow 12:30pm"), areas, fallbackAreaId: undefined, now: NOW, save });
    const storedEvent = rowToEvent((await db.query("SELECT * FROM events"))[0]!)!;
    const timing = { kind: "timed", start: Date.parse("2026-03-11T12:30:00+01:00"), end: Date.parse("2026-03-11T13:30:00+01:00"), timeZone: BERLIN };
    expect(storedEvent).toMatchObject({ title: "Lunch with Alex", timing });
    expect(event).toEqual({
      kind: "event",
      selection: { kind: "event", occurrence: { seriesId: storedEvent.id, recurrenceId: "2026-03-11T11:30:00Z", event: expect.objectContaining({ id: storedEvent.id }), timing } },
    });

    expect(events.map(({ name, type }) => [name, type])).toEqual([["item_created", "note"], ["item_created", "task"], ["item_created", "event"]]);
    expect(await Promise.all(events.map((event) => event.storedThen))).toEqual([1, 1, 1]);
  });

  it("a failed save rejects with the database's error, stores nothing and sends no usage event", async () => {
    const db = await openDatabase();
    const events = recordEvents(db);
    await db.exec("CREATE TRIGGER refuse_tasks BEFORE INSERT ON tasks BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    await expect(
      createQuickAddItem({ parsed: parse("Pay rent by friday"), areas, fallbackAreaId: undefined, now: NOW, save: windowSave(db) }),
    ).rejects.toThrow("disk is full");
    expect([await count(db, "tasks"), await count(db, "outbox")]).toEqual([0, 0]);
    expect(events).toEqual([]);
  });

  it("with usage sharing off the item is stored and nothing is sent", async () => {
    const db = await openDatabase();
    const events = recordEvents(db);
    setSharingUsage(false);
    await createQuickAddItem({ parsed: parse("Pay rent by friday"), areas, fallbackAreaId: undefined, now: NOW, save: windowSave(db) });
    expect(await count(db, "tasks")).toBe(1);
    expect(events).toEqual([]);
  });

  it.each<[string, QuickAddItem]>([
    ["a task due on a date that does not exist", { kind: "task", title: "Audit", due: { kind: "date", date: "2025-02-30" } }],
    ["a task due at no real instant", { kind: "task", title: "Audit", due: { kind: "time", at: Number.NaN, timeZone: BERLIN } }],
    ["an event ending before it starts", { kind: "event", title: "Talk", timing: { kind: "timed", start: 2000, end: 1000, timeZone: BERLIN } }],
    ["an all-day event on no real date", { kind: "event", title: "Trip", timing: { kind: "allDay", startDate: "2026-02-30", endDate: "2026-03-01" } }],
  ])("refuses %s before anything is saved", async (_name, parsed) => {
    const db = await openDatabase();
    const events = recordEvents(db);
    await expect(createQuickAddItem({ parsed, areas, fallbackAreaId: undefined, now: NOW, save: windowSave(db) })).rejects.toThrow(/must|real/);
    expect([await count(db, "tasks"), await count(db, "events"), await count(db, "outbox")]).toEqual([0, 0, 0]);
    expect(events).toEqual([]);
  });
});
