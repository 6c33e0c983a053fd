import { describe, expect, it } from "vitest";
import type { CellRow } from "./cells";
import type { Area, Event, Link, Note, Task } from "./entities";
import {
  areaToRow,
  eventToRow,
  linkToRow,
  noteToRow,
  rowToArea,
  rowToEvent,
  rowToLink,
  rowToNote,
  rowToTask,
  taskToRow,
} from "./rowMapping";

const base = { id: "id-1", created_at: 1000, updated_at: 2000, deleted_at: null, source: "local", external_id: null };
const baseEntity = { id: "id-1", createdAt: 1000, updatedAt: 2000, source: "local" };

const eventRow = {
  ...base,
  area_id: "area-1",
  title: "Standup",
  location: null,
  all_day: 0,
  start_at: 1_700_000_000_000,
  end_at: 1_700_000_900_000,
  tz: "Europe/Berlin",
  start_date: null,
  end_date: null,
  rrule: "FREQ=DAILY",
  status: "tentative",
  reminders: '[{"kind":"beforeStart","minutes":10}]',
  series_id: null,
  recurrence_id: null,
  split_from_id: null,
};

const taskRow = {
  ...base,
  deleted_at: 3000,
  external_id: "ext",
  area_id: null,
  title: "Pay rent",
  done_at: null,
  due_date: "2025-03-01",
  due_at: null,
  due_tz: null,
  sched_start_at: 10,
  sched_end_at: 20,
  sched_tz: "UTC",
  rrule: null,
  repeat_from: "completion",
  series_id: "series-1",
  sort_key: "a0",
  reminders: '[{"kind":"atTime","daysBefore":1,"time":"09:00"}]',
};

type Mapper<T> = { read: (row: CellRow) => T | undefined; write: (entity: T) => Record<string, unknown> };
const mappers = {
  areas: { read: rowToArea, write: areaToRow } as Mapper<Area>,
  events: { read: rowToEvent, write: eventToRow } as Mapper<Event>,
  tasks: { read: rowToTask, write: taskToRow } as Mapper<Task>,
  notes: { read: rowToNote, write: noteToRow } as Mapper<Note>,
  links: { read: rowToLink, write: linkToRow } as Mapper<Link>,
};
type Table = keyof typeof mappers;

// [what, table, stored row, entity read from it, row written back from that entity]
const cases: [string, Table, CellRow, object, Record<string, unknown>][] = [
  [
    "an area",
    "areas",
    { ...base, clock: "{}", name: "Home", color: "teal", sort_key: "b" },
    { ...baseEntity, name: "Home", color: "teal", sortKey: "b" },
    { ...base, name: "Home", color: "teal", sort_key: "b" },
  ],
  [
    "a timed event",
    "events",
    eventRow,
    {
      ...baseEntity,
      areaId: "area-1",
      title: "Standup",
      timing: { kind: "timed", start: 1_700_000_000_000, end: 1_700_000_900_000, timeZone: "Europe/Berlin" },
      recurrence: "FREQ=DAILY",
      status: "tentative",
      reminders: [{ kind: "beforeStart", minutes: 10 }],
    },
    eventRow,
  ],
  [
    "an all-day event",
    "events",
    { ...eventRow, all_day: 1, start_at: null, end_at: null, tz: null, start_date: "2025-01-01", end_date: "2025-01-02" },
    expect.objectContaining({ timing: { kind: "allDay", startDate: "2025-01-01", endDate: "2025-01-02" } }),
    { ...eventRow, all_day: 1, start_at: null, end_at: null, tz: null, start_date: "2025-01-01", end_date: "2025-01-02" },
  ],
  [
    "all_day 1 without start_date",
    "events",
    { ...eventRow, all_day: 1, start_date: null },
    expect.objectContaining({ timing: { kind: "allDay", startDate: "", endDate: "" } }),
    { ...eventRow, all_day: 1, start_date: "", end_date: "", start_at: null, end_at: null, tz: null },
  ],
  [
    "all_day 2 with no times",
    "events",
    { ...eventRow, all_day: 2, start_at: null, end_at: null },
    expect.objectContaining({ timing: { kind: "timed", start: 0, end: 0, timeZone: "Europe/Berlin" } }),
    { ...eventRow, start_at: 0, end_at: 0 },
  ],
  [
    "an unknown event status",
    "events",
    { ...eventRow, status: "busy" },
    expect.objectContaining({ status: "confirmed" }),
    { ...eventRow, status: "confirmed" },
  ],
  [
    "a task with a date due and a schedule",
    "tasks",
    taskRow,
    {
      ...baseEntity,
      deletedAt: 3000,
      externalId: "ext",
      title: "Pay rent",
      due: { kind: "date", date: "2025-03-01" },
      schedule: { start: 10, end: 20, timeZone: "UTC" },
      repeatFrom: "completion",
      seriesId: "series-1",
      sortKey: "a0",
      reminders: [{ kind: "atTime", daysBefore: 1, time: "09:00" }],
    },
    taskRow,
  ],
  [
    "due_at without due_tz, beside a due_date",
    "tasks",
    { ...taskRow, due_at: 99, due_tz: null },
    expect.objectContaining({ due: { kind: "date", date: "2025-03-01" } }),
    taskRow,
  ],
  [
    "due_at and due_tz beside a due_date",
    "tasks",
    { ...taskRow, due_at: 99, due_tz: "Asia/Tokyo" },
    expect.objectContaining({ due: { kind: "time", at: 99, timeZone: "Asia/Tokyo" } }),
    { ...taskRow, due_date: null, due_at: 99, due_tz: "Asia/Tokyo" },
  ],
  [
    "a schedule without a zone, no due and no repeat_from",
    "tasks",
    { ...taskRow, due_date: null, sched_tz: null, repeat_from: null },
    expect.not.objectContaining({ schedule: expect.anything(), due: expect.anything() }),
    { ...taskRow, due_date: null, sched_start_at: null, sched_end_at: null, sched_tz: null, repeat_from: "due" },
  ],
  [
    "reminders that are not JSON",
    "tasks",
    { ...taskRow, reminders: "[{" },
    expect.objectContaining({ reminders: [] }),
    { ...taskRow, reminders: "[]" },
  ],
  [
    "reminders held in an object",
    "tasks",
    { ...taskRow, reminders: '{"kind":"beforeStart","minutes":5}' },
    expect.objectContaining({ reminders: [] }),
    { ...taskRow, reminders: "[]" },
  ],
  [
    "reminders of every shape",
    "tasks",
    {
      ...taskRow,
      reminders:
        '[{"kind":"beforeStart","minutes":5,"note":"x"}, {"kind":"beforeStart","minutes":"5"}, null, 3, ' +
        '{"kind":"atTime","time":"08:00"}, {"kind":"later"}, {"kind":"atTime","daysBefore":0,"time":"07:30"}]',
    },
    expect.objectContaining({
      reminders: [
        { kind: "beforeStart", minutes: 5, note: "x" },
        { kind: "opaque", json: '{"kind":"beforeStart","minutes":"5"}' },
        { kind: "opaque", json: "null" },
        { kind: "opaque", json: "3" },
        { kind: "opaque", json: '{"kind":"atTime","time":"08:00"}' },
        { kind: "opaque", json: '{"kind":"later"}' },
        { kind: "atTime", daysBefore: 0, time: "07:30" },
      ],
    }),
    {
      ...taskRow,
      reminders:
        '[{"kind":"beforeStart","minutes":5,"note":"x"},{"kind":"beforeStart","minutes":"5"},null,3,' +
        '{"kind":"atTime","time":"08:00"},{"kind":"later"},{"kind":"atTime","daysBefore":0,"time":"07:30"}]',
    },
  ],
  [
    "cells of the wrong type",
    "tasks",
    { ...taskRow, title: 5, deleted_at: "3000", external_id: 7, area_id: 1, done_at: "x", sort_key: null, source: null },
    expect.objectContaining({ title: "", sortKey: "", source: "" }),
    { ...taskRow, title: "", deleted_at: null, external_id: null, sort_key: "", source: "" },
  ],
  [
    "a pinned note",
    "notes",
    { ...base, clock: '{"title":"x"}', body_text: "plain text", area_id: null, title: "Ideas", pinned: 1 },
    { ...baseEntity, title: "Ideas", isPinned: true },
    { ...base, area_id: null, title: "Ideas", pinned: 1 },
  ],
  [
    "pinned 2",
    "notes",
    { ...base, area_id: "a", title: "Ideas", pinned: 2 },
    { ...baseEntity, areaId: "a", title: "Ideas", isPinned: false },
    { ...base, area_id: "a", title: "Ideas", pinned: 0 },
  ],
  [
    "a link",
    "links",
    { ...base, area_id: null, from_type: "note", from_id: "n1", to_type: "event", to_id: "e1", kind: "mention", recurrence_id: "2025-01-01" },
    { ...baseEntity, from: { type: "note", id: "n1" }, to: { type: "event", id: "e1" }, kind: "mention", recurrenceId: "2025-01-01" },
    { ...base, area_id: null, from_type: "note", from_id: "n1", to_type: "event", to_id: "e1", kind: "mention", recurrence_id: "2025-01-01" },
  ],
  [
    "link types and kind of the wrong value",
    "links",
    { ...base, from_type: "area", from_id: null, to_type: 3, to_id: "t", kind: "embed" },
    { ...baseEntity, from: { type: "note", id: "" }, to: { type: "note", id: "t" }, kind: "attached" },
    { ...base, area_id: null, from_type: "note", from_id: "", to_type: "note", to_id: "t", kind: "attached", recurrence_id: null },
  ],
];

describe("row mapping", () => {
  it.each(cases)("%s: row → entity → row", (_, table, row, entity, writtenBack) => {
    const { read, write } = mappers[table] as Mapper<object>;
    const entityRead = read(row);
    expect(entityRead).toEqual(entity);
    expect(write(entityRead!)).toEqual(writtenBack);
  });

  it.each(Object.keys(mappers) as Table[])("%s rows without a creation time are not items", (table) => {
    const { read } = mappers[table];
    const full = { areas: { ...base }, events: eventRow, tasks: taskRow, notes: { ...base }, links: { ...base } }[table];
    expect(read({ ...full, created_at: 0 })).toBeUndefined();
    expect(read({ ...full, created_at: "1000" })).toBeUndefined();
    const { created_at: _dropped, ...withoutCreatedAt } = full;
    expect(read(withoutCreatedAt)).toBeUndefined();
  });

  it("never writes clock or body_text", () => {
    const note = rowToNote({ ...base, title: "n", pinned: 0, clock: "{}", body_text: "text" })!;
    expect(Object.keys(noteToRow(note))).not.toContain("body_text");
    expect(Object.keys(noteToRow(note))).not.toContain("clock");
  });
});
