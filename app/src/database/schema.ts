// The table declarations whose DDL the migrations run. Keep both in step: a test renders the DDL
// from these declarations and compares it with the migration text.
import { blob, index, integer, sqliteTable, text, uniqueIndex } from "drizzle-orm/sqlite-core";

const syncedBase = {
  id: text("id").primaryKey().notNull(),
  createdAt: integer("created_at").default(0).notNull(),
  updatedAt: integer("updated_at").default(0).notNull(),
  deletedAt: integer("deleted_at"),
  source: text("source").default("local").notNull(),
  externalId: text("external_id"),
  clock: text("clock", { mode: "json" }).default({}).notNull(),
};

const inArea = { areaId: text("area_id") };

export const areas = sqliteTable("areas", {
  ...syncedBase,
  name: text("name").default("").notNull(),
  color: text("color").default("gray").notNull(),
  sortKey: text("sort_key").default("").notNull(),
});

export const events = sqliteTable(
  "events",
  {
    ...syncedBase,
    ...inArea,
    title: text("title").default("").notNull(),
    location: text("location"),
    allDay: integer("all_day").default(0).notNull(),
    startAt: integer("start_at"),
    endAt: integer("end_at"),
    startDate: text("start_date"),
    endDate: text("end_date"),
    tz: text("tz"),
    rrule: text("rrule"),
    status: text("status").default("confirmed").notNull(),
    reminders: text("reminders", { mode: "json" }).default([]).notNull(),
    seriesId: text("series_id"),
    recurrenceId: text("recurrence_id"),
    splitFromId: text("split_from_id"),
  },
  (table) => [
    index("events_start_at").on(table.startAt),
    index("events_start_date").on(table.startDate),
    index("events_series_id").on(table.seriesId),
  ],
);

export const links = sqliteTable(
  "links",
  {
    ...syncedBase,
    ...inArea,
    fromType: text("from_type").default("note").notNull(),
    fromId: text("from_id").default("").notNull(),
    toType: text("to_type").default("note").notNull(),
    toId: text("to_id").default("").notNull(),
    kind: text("kind").default("attached").notNull(),
    recurrenceId: text("recurrence_id"),
  },
  (table) => [index("links_from").on(table.fromType, table.fromId), index("links_to").on(table.toType, table.toId)],
);

export const notes = sqliteTable(
  "notes",
  {
    ...syncedBase,
    ...inArea,
    title: text("title").default("").notNull(),
    pinned: integer("pinned").default(0).notNull(),
    bodyText: text("body_text").default("").notNull(),
  },
  (table) => [index("notes_updated_at").on(table.updatedAt)],
);

export const outbox = sqliteTable(
  "outbox",
  {
    position: integer("position").primaryKey({ autoIncrement: true }).notNull(),
    id: text("id").notNull(),
    batchId: text("batch_id").notNull(),
    change: text("change").notNull(),
  },
  (table) => [uniqueIndex("outbox_id_unique").on(table.id)],
);

export const syncState = sqliteTable("sync_state", {
  key: text("key").primaryKey().notNull(),
  value: text("value").notNull(),
});

export const tasks = sqliteTable(
  "tasks",
  {
    ...syncedBase,
    ...inArea,
    title: text("title").default("").notNull(),
    doneAt: integer("done_at"),
    dueDate: text("due_date"),
    dueAt: integer("due_at"),
    dueTz: text("due_tz"),
    schedStartAt: integer("sched_start_at"),
    schedEndAt: integer("sched_end_at"),
    schedTz: text("sched_tz"),
    rrule: text("rrule"),
    repeatFrom: text("repeat_from").default("due").notNull(),
    seriesId: text("series_id"),
    sortKey: text("sort_key").default("").notNull(),
    reminders: text("reminders", { mode: "json" }).default([]).notNull(),
  },
  (table) => [
    index("tasks_due_date").on(table.dueDate),
    index("tasks_sched_start_at").on(table.schedStartAt),
    index("tasks_area_done").on(table.areaId, table.doneAt),
  ],
);

export const noteUpdates = sqliteTable(
  "note_updates",
  {
    seq: integer("seq").primaryKey({ autoIncrement: true }).notNull(),
    noteId: text("note_id").notNull(),
    data: blob("data", { mode: "buffer" }).notNull(),
    createdAt: integer("created_at").default(0).notNull(),
  },
  (table) => [index("note_updates_note_id").on(table.noteId, table.seq)],
);
