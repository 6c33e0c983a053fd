// Links a note makes to what it mentions or holds as checklist tasks, and the "@" menu's search.
import type { Link, LinkKind, Note } from "../database/entities";
import type { DatabaseAdapter } from "../database/types";
import { newEntityId } from "../recurrence/ids";
import type { Save } from "../sync/save";
import type { MentionEntityType } from "./mention";
import type { MentionCandidate } from "./noteEditorHooks";

export const mentionResultsPerKind = 6;

const mentionTables: readonly [MentionEntityType, string][] = [
  ["note", "notes"],
  ["task", "tasks"],
  ["event", "events"],
];

/** The query as a LIKE pattern that takes "%", "_" and "\" literally. */
export function likeContaining(query: string): string {
  return `%${query.trim().replace(/[\\%_]/g, (character) => `\\${character}`)}%`;
}

/** Notes, then tasks, then events whose title contains the query, each most recently updated first. */
export async function searchMentionTargets(db: DatabaseAdapter, currentNoteId: string, query: string): Promise<MentionCandidate[]> {
  const pattern = likeContaining(query);
  const candidates: MentionCandidate[] = [];
  for (const [type, table] of mentionTables) {
    const rows = await db.query(
      `SELECT id, title FROM ${table} WHERE deleted_at IS NULL AND title LIKE ? ESCAPE '\\' ORDER BY updated_at DESC LIMIT ${mentionResultsPerKind}`,
      [pattern],
    );
    for (const { id, title } of rows) {
      if (typeof id !== "string" || typeof title !== "string" || id === currentNoteId) continue;
      candidates.push({ type, id, label: title === "" ? "Untitled" : title });
    }
  }
  return candidates;
}

const pendingLinks = new WeakMap<DatabaseAdapter, Map<string, Promise<void>>>();

/**
 * Adds the link unless it is already stored. The check and the insert are separate statements, so
 * calls for the same link wait for one another: two quick mentions leave one row.
 */
export function ensureNoteLink({
  db,
  save,
  note,
  target,
  kind,
}: {
  db: DatabaseAdapter;
  save: Save;
  note: Pick<Note, "id" | "areaId">;
  target: { type: MentionEntityType; id: string };
  kind: LinkKind;
}): Promise<void> {
  let pending = pendingLinks.get(db);
  if (pending === undefined) {
    pending = new Map();
    pendingLinks.set(db, pending);
  }
  const key = JSON.stringify([note.id, target.type, target.id, kind]);
  const previous = pending.get(key) ?? Promise.resolve();
  const added = previous.catch(() => {}).then(() => addLinkUnlessStored({ db, save, note, target, kind }));
  pending.set(key, added);
  const forget = () => {
    if (pending.get(key) === added) pending.delete(key);
  };
  added.then(forget, forget);
  return added;
}

async function addLinkUnlessStored({
  db,
  save,
  note,
  target,
  kind,
}: Parameters<typeof ensureNoteLink>[0]): Promise<void> {
  const existing = await db.query(
    "SELECT id FROM links WHERE from_type = 'note' AND from_id = ? AND to_type = ? AND to_id = ? AND kind = ? AND deleted_at IS NULL",
    [note.id, target.type, target.id, kind],
  );
  if (existing.length > 0) return;
  const now = Date.now();
  const link: Link = {
    id: newEntityId(),
    ...(note.areaId !== undefined && { areaId: note.areaId }),
    from: { type: "note", id: note.id },
    to: { type: target.type, id: target.id },
    kind,
    createdAt: now,
    updatedAt: now,
    source: "local",
  };
  await save.links([link]);
}
