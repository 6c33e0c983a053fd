// Hybrid logical clock text: 12 hex digits of wall time, 4 of counter, then the device id.
// Fixed-width lower-case fields make plain text order the clock order.
const HLC_PATTERN = /^[0-9a-f]{12}-[0-9a-f]{4}-.+$/;

export function isValidHlc(value: unknown): value is string {
  return typeof value === "string" && HLC_PATTERN.test(value);
}

/** Compares two clocks as text, code unit by code unit; never as numbers. */
export function compareHlc(a: string, b: string): -1 | 0 | 1 {
  if (a === b) return 0;
  return a < b ? -1 : 1;
}
