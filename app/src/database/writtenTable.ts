// Only the statement forms the application writes with: a leading INSERT/REPLACE/UPDATE/DELETE
// and the target table, optionally quoted. WITH … and other forms name no table.
const writePattern =
  /^\s*(?:INSERT\s+INTO|INSERT\s+OR\s+\w+\s+INTO|REPLACE\s+INTO|UPDATE\s+OR\s+\w+|UPDATE|DELETE\s+FROM)\s+[`"[]?(\w+)/i;

/** The table a writing statement targets, as written in the text, or undefined. */
export function writtenTable(sql: string): string | undefined {
  return writePattern.exec(sql)?.[1];
}
