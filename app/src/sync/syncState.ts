// The engine's small key/value state, always read and written inside the caller's transaction.
import type { TransactionView } from "../database/types";
import { compareHlc, isWithinDrift, mergeHlc } from "./hlc";

export type SyncStateKey = "last_seq" | "hlc" | "epoch";

export async function readSyncValue(tx: TransactionView, key: SyncStateKey): Promise<string | undefined> {
  const rows = await tx.query("SELECT value FROM sync_state WHERE key = ?", [key]);
  const value = rows[0]?.["value"];
  return typeof value === "string" ? value : undefined;
}

export async function writeSyncValue(tx: TransactionView, key: SyncStateKey, value: string): Promise<void> {
  await tx.exec(
    "INSERT INTO sync_state (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
    [key, value],
  );
}

/** Absent, empty or not a whole decimal number reads as 0. */
export async function readLastSeq(tx: TransactionView): Promise<number> {
  const text = await readSyncValue(tx, "last_seq");
  if (text === undefined || !/^[0-9]+$/.test(text)) return 0;
  const value = Number(text);
  return Number.isSafeInteger(value) ? value : 0;
}

export async function writeLastSeq(tx: TransactionView, lastSeq: number): Promise<void> {
  await writeSyncValue(tx, "last_seq", String(lastSeq));
}

/**
 * Merges only the greatest clock a message carried into the device clock: one merge a message.
 * Clocks too far in this device's future still settle their cells but are never adopted.
 */
export async function mergeHeardClocks({
  tx,
  heard,
  deviceId,
  now,
}: {
  tx: TransactionView;
  heard: readonly string[];
  deviceId: string;
  now: number;
}): Promise<void> {
  let greatest: string | undefined;
  for (const clock of heard) {
    if (!isWithinDrift(clock, now)) continue;
    if (greatest === undefined || compareHlc(clock, greatest) > 0) greatest = clock;
  }
  if (greatest === undefined) return;
  const local = await readSyncValue(tx, "hlc");
  await writeSyncValue(tx, "hlc", mergeHlc({ local, remote: greatest, now, deviceId }));
}
