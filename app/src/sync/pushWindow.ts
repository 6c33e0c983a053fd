// Which outbox changes the next push carries: at most a window's worth, whole batches only.
import type { DatabaseAdapter, Row } from "../database/types";
import { isChange, type Change } from "./messages";

export const pushWindowSize = 500;

export interface PushWindow {
  changes: Change[];
  /** Outbox positions whose stored text is not a valid change. */
  unreadable: number[];
}

function parseChange(row: Row): Change | undefined {
  const text = row["change"];
  if (typeof text !== "string") return undefined;
  try {
    const parsed: unknown = JSON.parse(text);
    return isChange(parsed) ? parsed : undefined;
  } catch {
    return undefined;
  }
}

export async function readPushWindow(db: DatabaseAdapter, size = pushWindowSize): Promise<PushWindow> {
  const rows = await db.query("SELECT position, batch_id, change FROM outbox ORDER BY position LIMIT ?", [size]);
  const first = rows[0];
  const last = rows[rows.length - 1];
  if (first === undefined || last === undefined) return { changes: [], unreadable: [] };
  const rest = await db.query(
    "SELECT position, batch_id, change FROM outbox WHERE batch_id = ? AND position > ? ORDER BY position",
    [last["batch_id"] ?? null, last["position"] ?? null],
  );
  let window: Row[];
  if (rest.length === 0) window = rows;
  else if (first["batch_id"] === last["batch_id"]) window = [...rows, ...rest];
  else window = rows.filter((row) => row["batch_id"] !== last["batch_id"]);
  const changes: Change[] = [];
  const unreadable: number[] = [];
  for (const row of window) {
    const change = parseChange(row);
    if (change !== undefined) changes.push(change);
    else if (typeof row["position"] === "number") unreadable.push(row["position"]);
  }
  return { changes, unreadable };
}

/**
 * Removes rows that can never be sent. Left in place, a window made only of them would read as
 * empty for ever and hold back every valid change queued behind it.
 */
export async function discardUnreadable(db: DatabaseAdapter, positions: readonly number[]): Promise<void> {
  for (let start = 0; start < positions.length; start += pushWindowSize) {
    const group = positions.slice(start, start + pushWindowSize);
    await db.exec(`DELETE FROM outbox WHERE position IN (${group.map(() => "?").join(", ")})`, group);
  }
}
