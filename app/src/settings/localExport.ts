// The local export: every stored row of this device as a JSON document, notes with their Markdown
// rebuilt from the stored updates. Keys are written one by one so their order never depends on
// how a mapper happened to build its object.
import * as Y from "yjs";
import type { CellRow } from "../database/cells";
import type { Area, BaseEntity, Due, Event, Link, Note, Reminder, Schedule, Task, Timing } from "../database/entities";
import { rowToArea, rowToEvent, rowToLink, rowToNote, rowToTask } from "../database/rowMapping";
import type { DatabaseAdapter, Row } from "../database/types";
import { noteMarkdown } from "../notes/noteMarkdown";

export interface ExportRows {
  areas: Row[];
  events: Row[];
  tasks: Row[];
  notes: Row[];
  links: Row[];
}

type JsonObject = Record<string, unknown>;

export async function readExportRows(db: DatabaseAdapter): Promise<ExportRows> {
  const areas = await db.query("SELECT * FROM areas");
  const events = await db.query("SELECT * FROM events");
  const tasks = await db.query("SELECT * FROM tasks");
  const notes = await db.query("SELECT * FROM notes");
  const links = await db.query("SELECT * FROM links");
  return { areas, events, tasks, notes, links };
}

export async function noteMarkdownById(db: DatabaseAdapter): Promise<Map<string, string>> {
  const docs = new Map<string, Y.Doc>();
  for (const row of await db.query("SELECT note_id, data FROM note_updates ORDER BY seq")) {
    const { note_id: noteId, data } = row;
    if (typeof noteId !== "string" || !(data instanceof Uint8Array)) continue;
    let doc = docs.get(noteId);
    if (doc === undefined) {
      doc = new Y.Doc();
      docs.set(noteId, doc);
    }
    Y.applyUpdate(doc, data);
  }
  const markdown = new Map<string, string>();
  for (const [noteId, doc] of docs) {
    markdown.set(noteId, noteMarkdown(doc));
    doc.destroy();
  }
  return markdown;
}

/** Sets a key only when it has a value, so absent keys are left out. */
function put(target: JsonObject, key: string, value: unknown): void {
  if (value !== undefined) target[key] = value;
}

function baseObject(entity: BaseEntity): JsonObject {
  const object: JsonObject = { id: entity.id, createdAt: entity.createdAt, updatedAt: entity.updatedAt };
  put(object, "deletedAt", entity.deletedAt);
  object.source = entity.source;
  put(object, "externalId", entity.externalId);
  return object;
}

function timingObject(timing: Timing): JsonObject {
  return timing.kind === "allDay"
    ? { kind: "allDay", startDate: timing.startDate, endDate: timing.endDate }
    : { kind: "timed", start: timing.start, end: timing.end, timeZone: timing.timeZone };
}

function dueObject(due: Due | undefined): JsonObject | undefined {
  if (due === undefined) return undefined;
  return due.kind === "date" ? { kind: "date", date: due.date } : { kind: "time", at: due.at, timeZone: due.timeZone };
}

function scheduleObject(schedule: Schedule | undefined): JsonObject | undefined {
  return schedule === undefined ? undefined : { start: schedule.start, end: schedule.end, timeZone: schedule.timeZone };
}

function reminderObject(reminder: Reminder): JsonObject {
  if (reminder.kind === "opaque") return { kind: "opaque", json: reminder.json };
  const { kind, ...rest } = reminder;
  const leading: JsonObject =
    reminder.kind === "beforeStart"
      ? { kind, minutes: reminder.minutes }
      : { kind, daysBefore: reminder.daysBefore, time: reminder.time };
  return { ...leading, ...rest };
}

function areaObject(area: Area): JsonObject {
  return { ...baseObject(area), name: area.name, color: area.color, sortKey: area.sortKey };
}

function eventObject(event: Event): JsonObject {
  const object = baseObject(event);
  put(object, "areaId", event.areaId);
  object.title = event.title;
  put(object, "location", event.location);
  object.timing = timingObject(event.timing);
  put(object, "recurrence", event.recurrence);
  put(object, "seriesId", event.seriesId);
  put(object, "recurrenceId", event.recurrenceId);
  put(object, "splitFromId", event.splitFromId);
  object.status = event.status;
  object.reminders = event.reminders.map(reminderObject);
  return object;
}

function taskObject(task: Task): JsonObject {
  const object = baseObject(task);
  put(object, "areaId", task.areaId);
  object.title = task.title;
  put(object, "completedAt", task.completedAt);
  put(object, "due", dueObject(task.due));
  put(object, "schedule", scheduleObject(task.schedule));
  put(object, "recurrence", task.recurrence);
  object.repeatFrom = task.repeatFrom;
  put(object, "seriesId", task.seriesId);
  object.sortKey = task.sortKey;
  object.reminders = task.reminders.map(reminderObject);
  return object;
}

function noteObject(note: Note, markdown: string): JsonObject {
  const object = baseObject(note);
  put(object, "areaId", note.areaId);
  object.title = note.title;
  object.isPinned = note.isPinned;
  object.markdown = markdown;
  return object;
}

function linkObject(link: Link): JsonObject {
  const object = baseObject(link);
  put(object, "areaId", link.areaId);
  object.from = { type: link.from.type, id: link.from.id };
  object.to = { type: link.to.type, id: link.to.id };
  object.kind = link.kind;
  put(object, "recurrenceId", link.recurrenceId);
  return object;
}

function mapRows<T, R>(rows: readonly Row[], toEntity: (row: CellRow) => T | undefined, write: (entity: T) => R): R[] {
  const written: R[] = [];
  for (const row of rows) {
    const entity = toEntity(row);
    if (entity !== undefined) written.push(write(entity));
  }
  return written;
}

export function localExportDocument({
  rows,
  markdownByNoteId,
  exportedAt,
}: {
  rows: ExportRows;
  markdownByNoteId: ReadonlyMap<string, string>;
  exportedAt: number;
}): JsonObject {
  return {
    schemaVersion: 1,
    exportedAt,
    areas: mapRows(rows.areas, rowToArea, areaObject),
    events: mapRows(rows.events, rowToEvent, eventObject),
    tasks: mapRows(rows.tasks, rowToTask, taskObject),
    notes: mapRows(rows.notes, rowToNote, (note) => noteObject(note, markdownByNoteId.get(note.id) ?? "")),
    links: mapRows(rows.links, rowToLink, linkObject),
  };
}

export async function localExportText(db: DatabaseAdapter, exportedAt: number): Promise<string> {
  const rows = await readExportRows(db);
  const markdownByNoteId = await noteMarkdownById(db);
  return JSON.stringify(localExportDocument({ rows, markdownByNoteId, exportedAt }), null, 2);
}
