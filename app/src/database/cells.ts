import type { SqlValue } from "./types";

/** A row as mappers read it: column → value of any type (a wrong type counts as absent). */
export type CellRow = Readonly<Record<string, unknown>>;

/** A row as mappers write it. */
export type RowValues = Record<string, SqlValue>;

export function textCell(row: CellRow, column: string): string | undefined {
  const value = row[column];
  return typeof value === "string" ? value : undefined;
}

export function numberCell(row: CellRow, column: string): number | undefined {
  const value = row[column];
  return typeof value === "number" ? value : undefined;
}

export function textOrEmpty(row: CellRow, column: string): string {
  return textCell(row, column) ?? "";
}

export function numberOrZero(row: CellRow, column: string): number {
  return numberCell(row, column) ?? 0;
}

export function flagCell(row: CellRow, column: string): boolean {
  return numberOrZero(row, column) === 1;
}

export function enumCell<T extends string>(row: CellRow, column: string, values: readonly T[], fallback: T): T {
  const value = row[column];
  return (values as readonly unknown[]).includes(value) ? (value as T) : fallback;
}

export function toFlag(value: boolean): 0 | 1 {
  return value ? 1 : 0;
}
