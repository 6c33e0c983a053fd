// The Trash: what was deleted in the last 30 days, and bringing it back. Nothing here deletes rows;
// an entry past the window is only hidden.
import type { Area, Event, Note, Task } from "../database/entities";
import type { Save } from "../sync/save";

export const trashWindowMs = 30 * 86_400_000;

export interface TrashEntry {
  key: string;
  title: string;
  kind: "Event" | "Task" | "Note" | "Area";
  deletedAt: number;
  restore(): Promise<void>;
}

export function isInTrashWindow(deletedAt: number, now: number): boolean {
  return now - deletedAt < trashWindowMs;
}

export function trashDaysLeft(deletedAt: number, now: number): number {
  return Math.max(0, Math.ceil((deletedAt + trashWindowMs - now) / 86_400_000));
}

// Only the deletion is undone: a restore writes deletedAt and updatedAt alone, so whatever else
// changed on the stored row since the page read it stays.
const restoredFields = ["deletedAt", "updatedAt"] as const;

function restored<T extends { deletedAt?: number; updatedAt: number }>(item: T, now: number): T {
  const { deletedAt: _deletedAt, ...rest } = item;
  return { ...rest, updatedAt: now } as T;
}

/** The series and the exceptions deleted with it (the same deletedAt), in one save. */
export async function restoreEvent({ event, events, save }: { event: Event; events: readonly Event[]; save: Save }): Promise<void> {
  const now = Date.now();
  const together = events.filter(
    (candidate) => candidate.seriesId === event.id && candidate.deletedAt !== undefined && candidate.deletedAt === event.deletedAt,
  );
  await save.events([event, ...together].map((item) => restored(item, now)), { changed: [...restoredFields] });
}

export async function restoreTask({ task, save }: { task: Task; save: Save }): Promise<void> {
  await save.tasks([restored(task, Date.now())], { changed: [...restoredFields] });
}

export async function restoreNote({ note, save }: { note: Note; save: Save }): Promise<void> {
  await save.notes([restored(note, Date.now())], { changed: [...restoredFields] });
}

export async function restoreArea({ area, save }: { area: Area; save: Save }): Promise<void> {
  await save.areas([restored(area, Date.now())], { changed: [...restoredFields] });
}

/**
 * Deleted events (series and single events, never exceptions alone), tasks, notes and areas still
 * in the window, latest deletion first; equal deletions keep that kind order.
 */
export function trashEntries({
  events,
  tasks,
  notes,
  areas,
  now,
  save,
}: {
  events: readonly Event[];
  tasks: readonly Task[];
  notes: readonly Note[];
  areas: readonly Area[];
  now: number;
  save: Save;
}): TrashEntry[] {
  const entries: TrashEntry[] = [];
  for (const event of events) {
    if (event.deletedAt === undefined || event.seriesId !== undefined) continue;
    entries.push({ key: event.id, title: event.title, kind: "Event", deletedAt: event.deletedAt, restore: () => restoreEvent({ event, events, save }) });
  }
  for (const task of tasks) {
    if (task.deletedAt === undefined) continue;
    entries.push({ key: task.id, title: task.title, kind: "Task", deletedAt: task.deletedAt, restore: () => restoreTask({ task, save }) });
  }
  for (const note of notes) {
    if (note.deletedAt === undefined) continue;
    const title = note.title === "" ? "Untitled" : note.title;
    entries.push({ key: note.id, title, kind: "Note", deletedAt: note.deletedAt, restore: () => restoreNote({ note, save }) });
  }
  for (const area of areas) {
    if (area.deletedAt === undefined) continue;
    entries.push({ key: area.id, title: area.name, kind: "Area", deletedAt: area.deletedAt, restore: () => restoreArea({ area, save }) });
  }
  return entries.filter((entry) => isInTrashWindow(entry.deletedAt, now)).sort((a, b) => b.deletedAt - a.deletedAt);
}
