// Local changes waiting for the service, in insertion order.
import type { TransactionView } from "../database/types";
import { isChange, type Change } from "./messages";

const idsPerStatement = 500;

function chunks(ids: readonly string[]): string[][] {
  const distinct = [...new Set(ids)];
  const result: string[][] = [];
  for (let start = 0; start < distinct.length; start += idsPerStatement) {
    result.push(distinct.slice(start, start + idsPerStatement));
  }
  return result;
}

const placeholders = (count: number) => Array.from({ length: count }, () => "?").join(", ");

// Three parameters a change, under the oldest engines' limit of 999 a statement.
const changesPerInsert = 300;

/** In order, as few statements; an id already queued is skipped, so no change is queued twice. */
export async function enqueueChanges(tx: TransactionView, changes: readonly Change[]): Promise<void> {
  for (let start = 0; start < changes.length; start += changesPerInsert) {
    const chunk = changes.slice(start, start + changesPerInsert);
    await tx.exec(
      `INSERT OR IGNORE INTO outbox (id, batch_id, change) VALUES ${chunk.map(() => "(?, ?, ?)").join(", ")}`,
      chunk.flatMap((change) => [change.id, change.batchId, JSON.stringify(change)]),
    );
  }
}

/** The named changes that are still queued; a stored text that is not a valid change counts as absent. */
export async function readOutboxChanges(tx: TransactionView, ids: readonly string[]): Promise<Map<string, Change>> {
  const found = new Map<string, Change>();
  for (const group of chunks(ids)) {
    const rows = await tx.query(`SELECT change FROM outbox WHERE id IN (${placeholders(group.length)})`, group);
    for (const row of rows) {
      const text = row["change"];
      if (typeof text !== "string") continue;
      let parsed: unknown;
      try {
        parsed = JSON.parse(text);
      } catch {
        continue;
      }
      if (isChange(parsed)) found.set(parsed.id, parsed);
    }
  }
  return found;
}

export async function deleteOutboxChanges(tx: TransactionView, ids: readonly string[]): Promise<void> {
  for (const group of chunks(ids)) {
    await tx.exec(`DELETE FROM outbox WHERE id IN (${placeholders(group.length)})`, group);
  }
}

export async function clearOutbox(tx: TransactionView): Promise<void> {
  await tx.exec("DELETE FROM outbox");
}
