// Reads that follow writes: a live query loads once, then again after every write that names one
// of its tables, in this window or, through the adapter's notifications, in another.
import { useCallback, useRef, useSyncExternalStore } from "react";
import type { Event, Task } from "../database/entities";
import { rowToEvent, rowToTask } from "../database/rowMapping";
import { localOnlyColumns, tableSpec } from "../database/syncedTables";
import type { DatabaseAdapter, Row, SqlParam, WrittenRows } from "../database/types";
import { useServices } from "./ServicesProvider";

export interface LiveQuery<T> {
  tables: readonly string[];
  key: string;
  load: (db: DatabaseAdapter) => Promise<T>;
  /**
   * The result after the named rows were written, read from the last result and those rows alone.
   * Queries that have it run one load at a time, so each one starts from a result that saw every
   * earlier change; a change that names no rows, or a failed load, brings a whole load instead.
   */
  reloadRows?: (db: DatabaseAdapter, previous: T, rows: WrittenRows) => Promise<T>;
}

type QueryParts<T> = Pick<LiveQuery<T>, "tables" | "load" | "reloadRows">;

/** The tables of the query that a change touched, with the rows named for each, if all were. */
function touchedRows(tables: readonly string[], changed: ReadonlySet<string>, rows: WrittenRows): WrittenRows | "unnamed" | undefined {
  const touched = tables.filter((table) => changed.has(table));
  if (touched.length === 0) return undefined;
  const named = new Map<string, ReadonlySet<string>>();
  for (const table of touched) {
    const ids = rows.get(table);
    if (ids === undefined) return "unnamed";
    named.set(table, ids);
  }
  return named;
}

function mergeRows(into: Map<string, Set<string>>, rows: WrittenRows): void {
  for (const [table, ids] of rows) {
    const known = into.get(table);
    if (known === undefined) into.set(table, new Set(ids));
    else for (const id of ids) known.add(id);
  }
}

/**
 * The query's life on one adapter: only the latest load started may set the result, and nothing
 * does once stopped. A failed load keeps the previous result; the next notification tries again.
 */
export function runLiveQuery<T>({
  db,
  current,
  onResult,
}: {
  db: DatabaseAdapter;
  /** The tables and load of the latest render, read at every reload. */
  current: () => QueryParts<T>;
  onResult: (result: T) => void;
}): () => void {
  return current().reloadRows === undefined
    ? runReloadingQuery({ db, current, onResult })
    : runSplicingQuery({ db, current, onResult });
}

function runReloadingQuery<T>({ db, current, onResult }: { db: DatabaseAdapter; current: () => QueryParts<T>; onResult: (result: T) => void }): () => void {
  let latest = 0;
  let stopped = false;
  const reload = () => {
    latest += 1;
    const number = latest;
    current()
      .load(db)
      .then(
        (result) => {
          if (!stopped && number === latest) onResult(result);
        },
        () => {},
      );
  };
  const unsubscribe = db.onChange((tables) => {
    if (current().tables.some((table) => tables.has(table))) reload();
  });
  reload();
  return () => {
    stopped = true;
    unsubscribe();
  };
}

function runSplicingQuery<T>({ db, current, onResult }: { db: DatabaseAdapter; current: () => QueryParts<T>; onResult: (result: T) => void }): () => void {
  let stopped = false;
  let isLoading = false;
  let last: { value: T } | undefined;
  let needsWhole = true;
  let pendingRows = new Map<string, Set<string>>();
  let changedWhileLoading = false;

  const loadNext = (): void => {
    if (stopped || isLoading) return;
    const query = current();
    let loading: Promise<T>;
    if (needsWhole || last === undefined || query.reloadRows === undefined) {
      needsWhole = false;
      pendingRows = new Map();
      loading = query.load(db);
    } else if (pendingRows.size > 0) {
      const rows = pendingRows;
      pendingRows = new Map();
      loading = query.reloadRows(db, last.value, rows);
    } else {
      return;
    }
    isLoading = true;
    changedWhileLoading = false;
    loading
      .then(
        (value) => {
          if (stopped) return;
          last = { value };
          onResult(value);
          return true;
        },
        () => {
          // What that load was to bring in is unknown now; the next change reads everything.
          pendingRows = new Map();
          needsWhole = true;
          return false;
        },
      )
      .then((succeeded) => {
        isLoading = false;
        // After a failure only a change made meanwhile tries again, so a broken disk is not read in a loop.
        if (succeeded || changedWhileLoading) loadNext();
      });
  };

  const unsubscribe = db.onChange((tables, rows) => {
    const touched = touchedRows(current().tables, tables, rows);
    if (touched === undefined) return;
    if (touched === "unnamed") needsWhole = true;
    else mergeRows(pendingRows, touched);
    changedWhileLoading = isLoading;
    loadNext();
  });
  loadNext();
  return () => {
    stopped = true;
    unsubscribe();
  };
}

/**
 * One running query per adapter and key, shared by every hook that asks for it: the sidebar,
 * the page, the detail panel and the reminders all want the tasks, and each whole read of a
 * large table costs the database worker and the page's thread alike.
 */
interface SharedQuery {
  result: { value: unknown } | undefined;
  /** Each subscriber's change callback, with the query of its latest render. */
  subscribers: Map<() => void, { current: LiveQuery<unknown> }>;
  stop: () => void;
}

const sharedQueries = new WeakMap<DatabaseAdapter, Map<string, SharedQuery>>();

function queriesOf(db: DatabaseAdapter): Map<string, SharedQuery> {
  let queries = sharedQueries.get(db);
  if (queries === undefined) {
    queries = new Map();
    sharedQueries.set(db, queries);
  }
  return queries;
}

/** Queries with one key are one query: they read the same tables into the same result. */
function subscribeShared<T>(db: DatabaseAdapter, query: { current: LiveQuery<T> }, onChange: () => void): () => void {
  const queries = queriesOf(db);
  const key = query.current.key;
  let shared = queries.get(key);
  if (shared === undefined) {
    const created: SharedQuery = { result: undefined, subscribers: new Map(), stop: () => {} };
    created.subscribers.set(onChange, query as { current: LiveQuery<unknown> });
    const latest = () => [...created.subscribers.values()].at(-1)!.current;
    created.stop = runLiveQuery({
      db,
      current: latest,
      onResult: (value) => {
        created.result = { value };
        for (const notify of [...created.subscribers.keys()]) notify();
      },
    });
    queries.set(key, created);
    shared = created;
  } else {
    shared.subscribers.set(onChange, query as { current: LiveQuery<unknown> });
  }
  const joined = shared;
  return () => {
    joined.subscribers.delete(onChange);
    if (joined.subscribers.size > 0) return;
    joined.stop();
    if (queries.get(key) === joined) queries.delete(key);
  };
}

// Long enough for the page that asked for a preload to mount, short enough not to keep a page that never did.
const preloadHoldMs = 10_000;

/**
 * Starts a query before any hook asks for it, so its read runs while the page is still being
 * drawn; the first hook with its key joins it and finds the result there or on its way.
 */
export function preloadLiveQuery<T>(db: DatabaseAdapter, query: LiveQuery<T>, holdMs = preloadHoldMs): void {
  const release = subscribeShared(db, { current: query }, () => {});
  setTimeout(release, holdMs);
}

export function useLiveQuery<T>(query: LiveQuery<T>): T | undefined {
  const { db } = useServices();
  const latestQuery = useRef(query);
  latestQuery.current = query;
  const subscribe = useCallback((onChange: () => void) => subscribeShared(db, latestQuery, onChange), [db, query.key]);
  const result = useSyncExternalStore(subscribe, () => sharedQueries.get(db)?.get(query.key)?.result);
  // After the key changes, the last result stays until the new query's first one arrives.
  const shown = useRef(result);
  if (result !== undefined) shown.current = result;
  return (result ?? shown.current)?.value as T | undefined;
}

// Past this many written rows one whole read is cheaper than reading them by id.
const largestSplice = 2000;
const idsPerStatement = 900;

/**
 * The previous rows with the written ones read again: changed rows stay where they were, rows
 * gone or no longer mappable leave, and new rows follow at the end in the order stored, as a
 * whole read of the table yields them.
 */
export function spliceRows<T extends { id: string }>(
  previous: readonly T[],
  written: ReadonlySet<string>,
  fresh: readonly { id: string; entity: T | undefined }[],
): T[] {
  const freshById = new Map(fresh.map((row) => [row.id, row.entity]));
  const next: T[] = [];
  const kept = new Set<string>();
  for (const item of previous) {
    if (!written.has(item.id)) {
      next.push(item);
      continue;
    }
    const replacement = freshById.get(item.id);
    if (replacement !== undefined) next.push(replacement);
    kept.add(item.id);
  }
  for (const { id, entity } of fresh) if (!kept.has(id) && entity !== undefined) next.push(entity);
  return next;
}

/**
 * The columns an entity is made of: every stored one but the row's clock and a note's body text,
 * which only the write path and search read, and which outweigh the rest of a row many times.
 */
function entityColumns(table: string): string {
  return tableSpec(table)
    .storedColumns.filter((column) => column === "id" || !localOnlyColumns.has(column))
    .join(", ");
}

/** Rows of a table that a condition picks, with each one's stored position, so splices keep the stored order. */
export interface RowFilter {
  /** Names the condition and its parameters in the query's key. */
  key: string;
  where: string;
  params: readonly SqlParam[];
}

const storedPositions = new WeakMap<readonly unknown[], ReadonlyMap<string, number>>();

function positionedEntities<T extends { id: string }>(rows: readonly Row[], toEntity: (row: Row) => T | undefined): { id: string; entity: T | undefined; position: number }[] {
  return rows.flatMap((row) => (typeof row["id"] === "string" ? [{ id: row["id"], entity: toEntity(row), position: Number(row["stored_position"]) }] : []));
}

function inStoredOrder<T extends { id: string }>(entries: readonly { id: string; entity: T | undefined; position: number }[]): T[] {
  const sorted = entries.filter((entry) => entry.entity !== undefined).sort((a, b) => a.position - b.position);
  const entities = sorted.map((entry) => entry.entity!);
  storedPositions.set(entities, new Map(sorted.map((entry) => [entry.id, entry.position])));
  return entities;
}

/**
 * Every row of one table through a mapper; rows it maps to nothing are left out. With a filter,
 * only the rows it picks, in stored order also after splices, where a row may start to match.
 */
export function tableRowsQuery<T extends { id: string }>({
  table,
  toEntity,
  filter,
}: {
  table: string;
  toEntity: (row: Row) => T | undefined;
  filter?: RowFilter;
}): LiveQuery<T[]> {
  const { name } = tableSpec(table);
  const columns = entityColumns(table);
  const readWhole = async (db: DatabaseAdapter): Promise<T[]> =>
    filter === undefined
      ? (await db.query(`SELECT ${columns} FROM ${name}`)).flatMap((row) => toEntity(row) ?? [])
      : inStoredOrder(
          positionedEntities(await db.query(`SELECT rowid AS stored_position, ${columns} FROM ${name} WHERE (${filter.where}) ORDER BY rowid`, filter.params), toEntity),
        );
  return {
    tables: [table],
    key: filter === undefined ? table : `${table}:${filter.key}`,
    load: readWhole,
    reloadRows: async (db, previous, rows) => {
      const written = rows.get(table);
      if (written === undefined || written.size === 0) return previous;
      const positions = storedPositions.get(previous);
      if (written.size > largestSplice || (filter !== undefined && positions === undefined)) return readWhole(db);
      const ids = [...written];
      const fresh: { id: string; entity: T | undefined; position: number }[] = [];
      for (let start = 0; start < ids.length; start += idsPerStatement) {
        const chunk = ids.slice(start, start + idsPerStatement);
        const picked = filter === undefined ? "" : ` AND (${filter.where})`;
        const found = await db.query(
          `SELECT rowid AS stored_position, ${columns} FROM ${name} WHERE id IN (${chunk.map(() => "?").join(", ")})${picked}`,
          [...chunk, ...(filter?.params ?? [])],
        );
        fresh.push(...positionedEntities(found, toEntity));
      }
      if (positions !== undefined) {
        const kept = previous.flatMap((entity) => (written.has(entity.id) ? [] : [{ id: entity.id, entity, position: positions.get(entity.id) ?? 0 }]));
        return inStoredOrder([...kept, ...fresh]);
      }
      fresh.sort((a, b) => a.position - b.position);
      return spliceRows(previous, written, fresh);
    },
  };
}

export function useTableRows<T extends { id: string }>(options: { table: string; toEntity: (row: Row) => T | undefined }): T[] | undefined {
  return useLiveQuery(tableRowsQuery(options));
}

export function eventsQuery(): LiveQuery<Event[]> {
  return tableRowsQuery({ table: "events", toEntity: rowToEvent });
}

export function useEvents(): Event[] | undefined {
  return useLiveQuery(eventsQuery());
}

export function useTasks(): Task[] | undefined {
  return useTableRows({ table: "tasks", toEntity: rowToTask });
}
