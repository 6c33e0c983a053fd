import type { Event, Note, Task } from "../database/entities";

export type SearchResult = { kind: "note"; note: Note } | { kind: "task"; task: Task } | { kind: "event"; event: Event };

/** What every search compares: the text trimmed and lower-cased. */
export function normalizedQuery(query: string): string {
  return query.trim().toLowerCase();
}

function titleContains(title: string, needle: string): boolean {
  return title.toLowerCase().includes(needle);
}

/**
 * Notes, then tasks, then events whose title contains the query, each kind in the order given,
 * the first `limit` of them. Deleted items and the exceptions of a series never match, nor does an
 * empty title.
 */
export function searchItems({
  query,
  events,
  tasks,
  notes,
  limit,
}: {
  query: string;
  events: readonly Event[];
  tasks: readonly Task[];
  notes: readonly Note[];
  limit: number;
}): SearchResult[] {
  const needle = normalizedQuery(query);
  const results: SearchResult[] = [];
  if (needle === "" || limit <= 0) return results;
  const isFull = (): boolean => results.length >= limit;
  for (const note of notes) {
    if (isFull()) return results;
    if (note.deletedAt === undefined && titleContains(note.title, needle)) results.push({ kind: "note", note });
  }
  for (const task of tasks) {
    if (isFull()) return results;
    if (task.deletedAt === undefined && titleContains(task.title, needle)) results.push({ kind: "task", task });
  }
  for (const event of events) {
    if (isFull()) return results;
    if (event.deletedAt === undefined && event.seriesId === undefined && titleContains(event.title, needle)) {
      results.push({ kind: "event", event });
    }
  }
  return results;
}
