import type { Event, Note, Task } from "../database/entities";

export type SearchResult = { kind: "note"; note: Note } | { kind: "task"; task: Task } | { kind: "event"; event: Event };

/** What every search compares: the text trimmed and lower-cased. */
export function normalizedQuery(query: string): string {
  return query.trim().toLowerCase();
}

/**
 * The lower-cased title of each item that may be found, undefined for the others, kept per list:
 * a live list is a new array after every load and never changes in place, so each keystroke
 * compares prepared text instead of reading and lower-casing every title again.
 */
const searchableTitles = new WeakMap<readonly object[], readonly (string | undefined)[]>();

function titlesOf<T extends { title: string }>(list: readonly T[], isSearchable: (item: T) => boolean): readonly (string | undefined)[] {
  let titles = searchableTitles.get(list);
  if (titles === undefined) {
    titles = list.map((item) => (isSearchable(item) ? item.title.toLowerCase() : undefined));
    searchableTitles.set(list, titles);
  }
  return titles;
}

const isLive = (item: { deletedAt?: number }): boolean => item.deletedAt === undefined;
// An exception is found through its series.
const isLiveSeries = (event: Event): boolean => isLive(event) && event.seriesId === undefined;

/** Appends the items whose title contains the needle until `results` holds `limit`. */
function collect<T extends { title: string }>(
  list: readonly T[],
  isSearchable: (item: T) => boolean,
  needle: string,
  limit: number,
  toResult: (item: T) => SearchResult,
  results: SearchResult[],
): void {
  const titles = titlesOf(list, isSearchable);
  for (let index = 0; index < titles.length && results.length < limit; index += 1) {
    if (titles[index]?.includes(needle)) results.push(toResult(list[index]!));
  }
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
  if (needle === "") return results;
  collect(notes, isLive, needle, limit, (note) => ({ kind: "note", note }), results);
  collect(tasks, isLive, needle, limit, (task) => ({ kind: "task", task }), results);
  collect(events, isLiveSeries, needle, limit, (event) => ({ kind: "event", event }), results);
  return results;
}
