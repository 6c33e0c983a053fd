// Reads that follow writes: a live query loads once, then again after every write that names one
// of its tables, in this window or, through the adapter's notifications, in another.
import { useEffect, useRef, useState } from "react";
import type { Event, Task } from "../database/entities";
import { rowToEvent, rowToTask } from "../database/rowMapping";
import type { DatabaseAdapter, Row } from "../database/types";
import { useServices } from "./ServicesProvider";

export interface LiveQuery<T> {
  tables: readonly string[];
  key: string;
  load: (db: DatabaseAdapter) => Promise<T>;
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
  current: () => Pick<LiveQuery<T>, "tables" | "load">;
  onResult: (result: T) => void;
}): () => void {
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

export function useLiveQuery<T>(query: LiveQuery<T>): T | undefined {
  const { db } = useServices();
  const [result, setResult] = useState<{ value: T } | undefined>(undefined);
  const latestQuery = useRef(query);
  latestQuery.current = query;
  useEffect(
    () => runLiveQuery({ db, current: () => latestQuery.current, onResult: (value) => setResult({ value }) }),
    [db, query.key],
  );
  return result?.value;
}

/** Every row of one table through a mapper; rows it maps to nothing are left out. */
export function tableRowsQuery<T>({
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
  };
}

export function useTableRows<T>(options: { table: string; toEntity: (row: Row) => T | undefined }): T[] | undefined {
  return useLiveQuery(tableRowsQuery(options));
}

export function useEvents(): Event[] | undefined {
  return useTableRows({ table: "events", toEntity: rowToEvent });
}

export function useTasks(): Task[] | undefined {
  return useTableRows({ table: "tasks", toEntity: rowToTask });
}
