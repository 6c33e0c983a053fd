// Instants the service sends, and their text in the system's locale.
const longDate = new Intl.DateTimeFormat(undefined, { dateStyle: "long" });
const mediumDateShortTime = new Intl.DateTimeFormat(undefined, { dateStyle: "medium", timeStyle: "short" });

export function longDateText(epochMs: number): string {
  return longDate.format(epochMs);
}

export function dateTimeText(epochMs: number): string {
  return mediumDateShortTime.format(epochMs);
}

/** An epoch-milliseconds number as the service sends it. */
export function isInstant(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}
