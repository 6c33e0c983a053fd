// Changes from the service that could not be applied: a value its column cannot hold, or a change
// this client cannot read. They are left out so the rest of their message still applies, and
// reported once so the loss is never silent.

export interface SkippedChange {
  changeId: string | undefined;
  table: string | undefined;
  rowId: string | undefined;
  column: string | undefined;
  reason: string;
}

const listedAtMost = 5;

function describe(skipped: SkippedChange): string {
  const where = [skipped.table, skipped.rowId, skipped.column].map((part) => part ?? "?").join(" ");
  return `${where}: ${skipped.reason}`;
}

export class SkippedChangesError extends Error {
  readonly skipped: readonly SkippedChange[];

  constructor(skipped: readonly SkippedChange[]) {
    const listed = skipped.slice(0, listedAtMost).map(describe);
    if (skipped.length > listedAtMost) listed.push(`and ${skipped.length - listedAtMost} more`);
    const count = skipped.length === 1 ? "1 change" : `${skipped.length} changes`;
    super(`${count} from the service could not be applied: ${listed.join("; ")}`);
    this.name = "SkippedChangesError";
    this.skipped = skipped;
  }
}

function textField(value: unknown, key: string): string | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  const field = (value as Record<string, unknown>)[key];
  return typeof field === "string" ? field : undefined;
}

/** What can be told of a change that failed validation, for the report. */
export function unreadableChange(entry: unknown): SkippedChange {
  return {
    changeId: textField(entry, "id"),
    table: textField(entry, "table"),
    rowId: textField(entry, "rowId"),
    column: textField(entry, "column"),
    reason: "a change this client cannot read",
  };
}
