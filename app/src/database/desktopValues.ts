import type { Row, SqlParam, SqlValue } from "./types";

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

/** Decodes the answer of db_query; anything but a list of objects is a broken answer. */
export function decodeBridgeRows(answer: unknown): Row[] {
  if (!Array.isArray(answer)) throw "db_query answered with something other than a list of rows";
  return answer.map((entry: unknown) => {
    if (typeof entry !== "object" || entry === null || Array.isArray(entry)) {
      throw "db_query answered with a row that is not an object";
    }
    const row: Row = {};
    for (const [column, value] of Object.entries(entry as Record<string, unknown>)) {
      row[column] = decodeBridgeValue(value);
    }
    return row;
  });
}
