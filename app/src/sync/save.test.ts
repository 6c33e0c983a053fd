import { describe, expect, it } from "vitest";
import type { Area, Event, Link, Note, Task } from "../database/entities";
import { areaToRow, eventToRow, linkToRow, noteToRow, taskToRow } from "../database/rowMapping";
import type { SqlValue } from "../database/types";
import { createSave, fieldColumns } from "./save";
import type { RowWrite } from "./writePath";

const base = (n: number) => ({
  id: "same-id",
  createdAt: n,
  updatedAt: n + 1,
  deletedAt: n + 2,
  source: `source-${n}`,
  externalId: `external-${n}`,
});

// Two entities of each kind that differ in every field but the id.
const pairs = {
  areas: [1, 2].map((n): Area => ({ ...base(n), name: `name-${n}`, color: `color-${n}`, sortKey: `sort-${n}` })),
  events: [1, 2].map((n): Event => ({
    ...base(n),
    areaId: `area-${n}`,
    title: `title-${n}`,
    location: `location-${n}`,
    timing:
      n === 1
        ? { kind: "timed", start: 10, end: 20, timeZone: "Europe/Berlin" }
        : { kind: "allDay", startDate: "2025-01-01", endDate: "2025-01-02" },
    recurrence: `FREQ=DAILY;INTERVAL=${n}`,
    seriesId: `series-${n}`,
    recurrenceId: `rid-${n}`,
    splitFromId: `split-${n}`,
    status: n === 1 ? "confirmed" : "tentative",
    reminders: [{ kind: "beforeStart", minutes: n }],
  })),
  tasks: [1, 2].map((n): Task => ({
    ...base(n),
    areaId: `area-${n}`,
    title: `title-${n}`,
    completedAt: n,
    due: n === 1 ? { kind: "date", date: "2025-01-01" } : { kind: "time", at: 5, timeZone: "Asia/Tokyo" },
    schedule: { start: n, end: n + 1, timeZone: `zone-${n}` },
    recurrence: `FREQ=DAILY;INTERVAL=${n}`,
    repeatFrom: n === 1 ? "due" : "completion",
    seriesId: `series-${n}`,
    sortKey: `sort-${n}`,
    reminders: [{ kind: "beforeStart", minutes: n }],
  })),
  notes: [1, 2].map((n): Note => ({ ...base(n), areaId: `area-${n}`, title: `title-${n}`, isPinned: n === 1 })),
  links: [1, 2].map((n): Link => ({
    ...base(n),
    areaId: `area-${n}`,
    from: { type: n === 1 ? "note" : "task", id: `from-${n}` },
    to: { type: n === 1 ? "event" : "note", id: `to-${n}` },
    kind: n === 1 ? "mention" : "attached",
    recurrenceId: `rid-${n}`,
  })),
};

const mappers: Record<keyof typeof pairs, (entity: never) => Record<string, SqlValue>> = {
  areas: areaToRow,
  events: eventToRow,
  tasks: taskToRow,
  notes: noteToRow,
  links: linkToRow,
};

describe("which columns each field is stored in", () => {
  it.each(Object.keys(pairs) as (keyof typeof pairs)[])(
    "%s: every column belongs to exactly one field, and a field changes only its columns",
    (kind) => {
      const [first, second] = pairs[kind] as unknown as [Record<string, unknown>, Record<string, unknown>];
      const toRow = mappers[kind] as (entity: unknown) => Record<string, SqlValue>;
      const columnsOf = fieldColumns[kind] as Record<string, readonly string[]>;
      const listed = Object.values(columnsOf).flat();
      expect([...listed].sort()).toEqual(
        Object.keys(toRow(first))
          .filter((column) => column !== "id")
          .sort(),
      );
      expect(new Set(listed).size).toBe(listed.length);
      expect(Object.keys(columnsOf).sort()).toEqual(
        Object.keys(first)
          .filter((field) => field !== "id")
          .sort(),
      );
      const firstRow = toRow(first);
      for (const field of Object.keys(columnsOf)) {
        const row = toRow({ ...first, [field]: second[field] });
        const changed = Object.keys(row).filter(
          (column) => JSON.stringify(row[column]) !== JSON.stringify(firstRow[column]),
        );
        expect(changed.length, field).toBeGreaterThan(0);
        expect(columnsOf[field], field).toEqual(expect.arrayContaining(changed));
      }
    },
  );
});

describe("Save", () => {
  it("hands every column of whole entities, and only the changed fields' columns of edits, to one write per call", async () => {
    const calls: (readonly RowWrite[])[] = [];
    const save = createSave(async (writes) => {
      calls.push(writes);
    });
    const [task, other] = pairs.tasks as [Task, Task];
    await save.tasks([task, { ...other, id: "other-id" }]);
    await save.tasks([{ ...task, due: { kind: "date", date: "2026-02-02" }, title: "ignored" }], {
      changed: ["due", "updatedAt"],
    });

    expect(calls).toHaveLength(2);
    expect(calls[0]).toEqual([
      { table: "tasks", row: taskToRow(task) },
      { table: "tasks", row: taskToRow({ ...other, id: "other-id" }) },
    ]);
    expect(calls[1]).toEqual([
      {
        table: "tasks",
        kind: "edit",
        row: { id: "same-id", due_date: "2026-02-02", due_at: null, due_tz: null, updated_at: task.updatedAt },
      },
    ]);
  });

  it("says per item of one call whether it is whole, an edit or a derived row", async () => {
    const calls: (readonly RowWrite[])[] = [];
    const save = createSave(async (writes) => {
      calls.push(writes);
    });
    const [event] = pairs.events as [Event, Event];
    await save.events([
      { edit: { ...event, title: "edited" }, changed: ["title"] },
      { derived: { ...event, id: "derived" }, whenStored: ["timing", "deletedAt"] },
      { ...event, id: "new" },
    ]);
    expect(calls).toEqual([
      [
        { table: "events", kind: "edit", row: { id: "same-id", title: "edited" } },
        {
          table: "events",
          kind: "derived",
          row: eventToRow({ ...event, id: "derived" }),
          whenStored: ["all_day", "start_at", "end_at", "start_date", "end_date", "tz", "deleted_at"],
        },
        { table: "events", row: eventToRow({ ...event, id: "new" }) },
      ],
    ]);
  });
});
