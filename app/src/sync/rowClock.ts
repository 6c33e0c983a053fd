// The `clock` column of a synced row: column name → the clock of the write that last set it.

/** A Map, so column names read from stored JSON never touch an object's prototype. */
export type RowClock = Map<string, string>;

/**
 * Reads a row's clock. Text that is not JSON throws (a damaged row fails the caller's
 * transaction); any other shape gives an empty clock, and entries that are not text are dropped.
 */
export function readClock(row: Readonly<Record<string, unknown>>): RowClock {
  const clock: RowClock = new Map();
  const text = row["clock"];
  if (typeof text !== "string") return clock;
  const parsed: unknown = JSON.parse(text);
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return clock;
  for (const [column, value] of Object.entries(parsed)) {
    if (typeof value === "string") clock.set(column, value);
  }
  return clock;
}

/** Keys sorted by code unit, compact: equal clocks always give equal text. */
export function writeClock(clock: ReadonlyMap<string, string>): string {
  const columns = [...clock.keys()].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  return `{${columns.map((column) => `${JSON.stringify(column)}:${JSON.stringify(clock.get(column))}`).join(",")}}`;
}
