// Reads that follow writes: a live query loads once, then again after every write that names one
// of its tables, in this window or, through the adapter's notifications, in another.
import { useEffect, useRef, useState } from "react";
import type { Event, Task } from "../database/entities";
import { rowToEvent, rowToTask } from "../database/rowMapping";
import { tableSpec } from "../database/syncedTables";
import type { DatabaseAdapter, Row, WrittenRows } from "../database/types";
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

interface SharedQuery {
  query: LiveQuery<unknown>;
  last: { value: unknown } | undefined;
  listeners: Set<(value: unknown) => void>;
  stop: () => void;
}

const sharedQueries = new WeakMap<DatabaseAdapter, Map<string, SharedQuery>>();

/**
 * Every user of one query key on one adapter shares one run of it: one read a change, one result
 * handed to all of them in the same task (so React draws them together), and at once to a newcomer.
 */
function shareLiveQuery<T>(db: DatabaseAdapter, query: LiveQuery<T>): SharedQuery {
  let byKey = sharedQueries.get(db);
  if (byKey === undefined) {
    byKey = new Map();
    sharedQueries.set(db, byKey);
  }
  const known = byKey.get(query.key);
  if (known !== undefined) return known;
  const shared: SharedQuery = { query: query as LiveQuery<unknown>, last: undefined, listeners: new Set(), stop: () => {} };
  byKey.set(query.key, shared);
  shared.stop = runLiveQuery({
    db,
    current: () => shared.query,
    onResult: (value) => {
      shared.last = { value };
      for (const listener of [...shared.listeners]) listener(value);
    },
  });
  return shared;
}

export function subscribeLiveQuery<T>(db: DatabaseAdapter, query: LiveQuery<T>, listener: (value: T) => void): () => void {
  const shared = shareLiveQuery(db, query);
  const heard = listener as (value: unknown) => void;
  shared.listeners.add(heard);
  if (shared.last !== undefined) listener(shared.last.value as T);
  return () => {
    shared.listeners.delete(heard);
    if (shared.listeners.size > 0) return;
    shared.stop();
    sharedQueries.get(db)?.delete(query.key);
  };
}

export function useLiveQuery<T>(query: LiveQuery<T>): T | undefined {
  const { db } = useServices();
  const [result, setResult] = useState<{ value: T } | undefined>(() => {
    const last = sharedQueries.get(db)?.get(query.key)?.last;
    return last === undefined ? undefined : { value: last.value as T };
  });
  const latestQuery = useRef(query);
  latestQuery.current = query;
  useEffect(
    () => subscribeLiveQuery(db, latestQuery.current, (value) => setResult((current) => (current?.value === value ? current : { value }))),
    [db, query.key],
  );
  useEffect(() => {
    // The tables and load of the latest render are what the next reload runs.
    const shared = sharedQueries.get(db)?.get(latestQuery.current.key);
    if (shared !== undefined) shared.query = latestQuery.current as LiveQuery<unknown>;
  });
  return result?.value;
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

/** Every row of one table through a mapper; rows it maps to nothing are left out. */
export function tableRowsQuery<T extends { id: string }>({
  table,
  toEntity,
}: {
  table: string;
  toEntity: (row: Row) => T | undefined;
}): LiveQuery<T[]> {
  return {
    tables: [table],
    key: table,
    load: async (db) => (await db.query(`SELECT * FROM ${table}`)).flatMap((row) => toEntity(row) ?? []),
    reloadRows: async (db, previous, rows) => {
      const written = rows.get(table);
      if (written === undefined || written.size === 0) return previous;
      if (written.size > largestSplice) return (await db.query(`SELECT * FROM ${table}`)).flatMap((row) => toEntity(row) ?? []);
      const { name } = tableSpec(table);
      const ids = [...written];
      const fresh: { id: string; entity: T | undefined; position: number }[] = [];
      for (let start = 0; start < ids.length; start += idsPerStatement) {
        const chunk = ids.slice(start, start + idsPerStatement);
        const found = await db.query(
          `SELECT rowid AS stored_position, * FROM ${name} WHERE id IN (${chunk.map(() => "?").join(", ")})`,
          chunk,
        );
        for (const row of found) {
          if (typeof row["id"] === "string") fresh.push({ id: row["id"], entity: toEntity(row), position: Number(row["stored_position"]) });
        }
      }
      fresh.sort((a, b) => a.position - b.position);
      return spliceRows(previous, written, fresh);
    },
  };
}

export function useTableRows<T extends { id: string }>(options: { table: string; toEntity: (row: Row) => T | undefined }): T[] | undefined {
  return useLiveQuery(tableRowsQuery(options));
}

export function useEvents(): Event[] | undefined {
  return useTableRows({ table: "events", toEntity: rowToEvent });
}

export function useTasks(): Task[] | undefined {
  return useTableRows({ table: "tasks", toEntity: rowToTask });
}
