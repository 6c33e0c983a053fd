import type { Row, SqlParam, SqlValue } from "./types";
import { rowsFromColumns } from "./compactRows";

// Large arrays would overflow the argument list of String.fromCharCode.
const sliceSize = 32768;

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = "";
  for (let start = 0; start < bytes.length; start += sliceSize) {
    binary += String.fromCharCode(...bytes.subarray(start, start + sliceSize));
  }
  return btoa(binary);
}

export function base64ToBytes(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let index = 0; index < binary.length; index += 1) bytes[index] = binary.charCodeAt(index);
  return bytes;
}

/** A parameter as the native commands take it: blobs as {"$blob": Base64}. */
export type BridgeParam = string | number | boolean | null | { $blob: string };

export function encodeBridgeParams(params: readonly SqlParam[]): BridgeParam[] {
  return params.map((value) => {
    if (value instanceof Uint8Array) return { $blob: bytesToBase64(value) };
    return value ?? null;
  });
}

function decodeBridgeValue(value: unknown): SqlValue {
  if (typeof value === "string" || typeof value === "number") return value;
  if (typeof value === "object" && value !== null && !Array.isArray(value)) {
    const blob = (value as Record<string, unknown>)["$blob"];
    if (typeof blob === "string") {
      try {
        return base64ToBytes(blob);
      } catch {
        return null;
      }
    }
  }
  return null;
}

/**
 * Decodes db_query's compact answer {columns, rows: [[values]]} into the row objects the list form
 * would have given, keys in the same order; anything of another shape is a broken answer.
 */
export function decodeBridgeTable(answer: unknown): Row[] {
  const broken = "db_query answered with something other than a table of rows";
  if (typeof answer !== "object" || answer === null) throw broken;
  const { columns, rows } = answer as Record<string, unknown>;
  if (!Array.isArray(columns) || !columns.every((name) => typeof name === "string") || !Array.isArray(rows)) {
    throw broken;
  }
  const names = columns as string[];
  const width = names.length;
  for (const values of rows as unknown[]) {
    if (!Array.isArray(values) || values.length !== width) throw "db_query answered with a row of the wrong length";
    for (let column = 0; column < width; column += 1) {
      const value: unknown = values[column];
      // Text and numbers are nearly every cell: they skip the general decoder. The parsed arrays
      // are this call's own, so cells are decoded in place.
      if (typeof value !== "string" && typeof value !== "number") values[column] = decodeBridgeValue(value);
    }
  }
  return rowsFromColumns(names, rows as SqlValue[][]);
}
