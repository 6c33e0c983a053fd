import type { Row, SqlValue } from "./types";

/**
 * Result rows as they cross to the page: the column names once, then each row's cells in that
 * order. Far cheaper to copy between threads than one keyed object per row.
 */
export interface CompactRows {
  columns: string[];
  rows: SqlValue[][];
}

/** The keyed rows of a compact result; of two columns with one name, the later one's value is kept. */
export function rowsFromColumns(columns: readonly string[], rows: readonly (readonly SqlValue[])[]): Row[] {
  // A column named like a prototype accessor must become an own property, not a prototype swap.
  const needsDefine = columns.includes("__proto__");
  return rows.map((cells) => {
    const row: Row = {};
    for (let index = 0; index < columns.length; index += 1) {
      const column = columns[index]!;
      if (needsDefine) Object.defineProperty(row, column, { value: cells[index] ?? null, enumerable: true, writable: true, configurable: true });
      else row[column] = cells[index] ?? null;
    }
    return row;
  });
}
