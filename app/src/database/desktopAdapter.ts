import { v4 as uuidv4 } from "uuid";
import { emit, invoke, listen } from "../shell/native";
import { createAdapterCore } from "./adapterCore";
import { decodeBridgeTable, encodeBridgeParams } from "./desktopValues";
import type { DatabaseAdapter, WrittenRows } from "./types";

export const dbChangedEvent = "orbalune://db-changed";

/** The shell operations the desktop adapter uses; the page's bridge by default. */
export interface DesktopBridge {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  emit(event: string, payload: unknown): Promise<void>;
}

const pageBridge: DesktopBridge = { invoke, listen, emit };

const isText = (entry: unknown): entry is string => typeof entry === "string";

/** The written row ids of a payload (absent: none named), or undefined when they have the wrong shape. */
function readChangedRows(rows: unknown, tables: readonly string[]): WrittenRows | undefined {
  if (rows === undefined) return new Map();
  if (typeof rows !== "object" || rows === null || Array.isArray(rows)) return undefined;
  const named = new Map<string, ReadonlySet<string>>();
  for (const [table, ids] of Object.entries(rows)) {
    if (!tables.includes(table) || !Array.isArray(ids) || !ids.every(isText)) return undefined;
    named.set(table, new Set(ids));
  }
  return named;
}

/**
 * The table names and written row ids of a "db-changed" payload, or undefined when any part has
 * the wrong shape: a payload that is wrong in part is not trusted in the rest.
 */
function readChangePayload(payload: unknown): { origin: string; tables: string[]; rows: WrittenRows } | undefined {
  if (typeof payload !== "object" || payload === null) return undefined;
  const { origin, tables, rows } = payload as Record<string, unknown>;
  if (typeof origin !== "string" || !Array.isArray(tables)) return undefined;
  if (!tables.every(isText)) return undefined;
  const changedRows = readChangedRows(rows, tables);
  return changedRows === undefined ? undefined : { origin, tables, rows: changedRows };
}

/**
 * The adapter over the desktop shell's db_query/db_exec commands on this window's connection.
 * `prepare` (the schema's check) runs while the change listener is set up: its first command opens
 * the window's connection, and the two round trips overlap rather than follow each other.
 */
export async function openDesktopDatabase(
  bridge: DesktopBridge = pageBridge,
  prepare: (adapter: DatabaseAdapter) => Promise<void> = async () => {},
): Promise<DatabaseAdapter> {
  const origin = uuidv4();
  const core = createAdapterCore(
    {
      async query(sql, params) {
        // The compact form names each column once: a large read is mostly its reply.
        const answer = await bridge.invoke("db_query", { sql, params: encodeBridgeParams(params), rows: "arrays" });
        return decodeBridgeTable(answer);
      },
      async exec(sql, params) {
        await bridge.invoke("db_exec", { sql, params: encodeBridgeParams(params) });
      },
    },
    {
      beginStatement: "BEGIN IMMEDIATE",
      // The shell runs a window's database commands in the order they were sent.
      answersInOrder: true,
      afterLocalNotify(tables, rows) {
        // Other windows catch up on their own time; a lost event must not fail the write.
        const namedRows = Object.fromEntries([...rows].map(([table, ids]) => [table, [...ids]]));
        bridge.emit(dbChangedEvent, { origin, tables: [...tables], rows: namedRows }).catch(() => undefined);
      },
    },
  );
  const listening = bridge.listen(dbChangedEvent, (payload) => {
    const change = readChangePayload(payload);
    if (change === undefined || change.origin === origin) return;
    if (change.tables.length > 0) core.notifyListeners(new Set(change.tables), change.rows);
  });
  await Promise.all([listening, prepare(core.adapter)]);
  return core.adapter;
}
