// A note's document as stored (one row of note_updates per update) and as exchanged (the Yjs sync
// messages, carried in note frames with no envelope of their own).
import * as decoding from "lib0/decoding";
import * as encoding from "lib0/encoding";
import * as syncProtocol from "y-protocols/sync";
import * as Y from "yjs";
import type { DatabaseAdapter } from "../database/types";

export function syncStep1Message(doc: Y.Doc): Uint8Array {
  const encoder = encoding.createEncoder();
  syncProtocol.writeSyncStep1(encoder, doc);
  return encoding.toUint8Array(encoder);
}

export function updateMessage(update: Uint8Array): Uint8Array {
  const encoder = encoding.createEncoder();
  syncProtocol.writeUpdate(encoder, update);
  return encoding.toUint8Array(encoder);
}

export type SyncMessageOutcome = { ok: false } | { ok: true; reply: Uint8Array | undefined };

const knownTypes: ReadonlySet<number> = new Set([
  syncProtocol.messageYjsSyncStep1,
  syncProtocol.messageYjsSyncStep2,
  syncProtocol.messageYjsUpdate,
]);

/**
 * Whether the structs an update declares are all there in its bytes. Yjs makes room for each
 * group's declared struct count before reading a single struct, so a few bytes claiming millions
 * would cost memory and time out of all proportion; its lazy reader walks the same header counts
 * and structs one at a time and fails at the first one that is missing.
 */
export function isWellFormedUpdate(update: Uint8Array): boolean {
  try {
    Y.parseUpdateMeta(update);
    return true;
  } catch {
    return false;
  }
}

/** The update a step 2 or update message carries, or undefined for any other message. */
function carriedUpdate(payload: Uint8Array): Uint8Array | undefined {
  const decoder = decoding.createDecoder(payload);
  const type = decoding.readVarUint(decoder);
  if (type !== syncProtocol.messageYjsSyncStep2 && type !== syncProtocol.messageYjsUpdate) return undefined;
  return decoding.readVarUint8Array(decoder);
}

/**
 * Step 1 is answered with step 2; step 2 and updates are applied with the given origin. An update
 * whose declared structs its bytes do not hold is refused before Yjs sees it.
 */
export function handleSyncMessage(doc: Y.Doc, payload: Uint8Array, origin: unknown): SyncMessageOutcome {
  try {
    if (!knownTypes.has(decoding.readVarUint(decoding.createDecoder(payload)))) return { ok: false };
    const update = carriedUpdate(payload);
    if (update !== undefined && !isWellFormedUpdate(update)) return { ok: false };
    const encoder = encoding.createEncoder();
    syncProtocol.readSyncMessage(decoding.createDecoder(payload), encoder, doc, origin);
    return { ok: true, reply: encoding.length(encoder) > 0 ? encoding.toUint8Array(encoder) : undefined };
  } catch {
    return { ok: false };
  }
}

export async function loadNoteUpdates(db: DatabaseAdapter, noteId: string): Promise<Uint8Array[]> {
  const rows = await db.query("SELECT data FROM note_updates WHERE note_id = ? ORDER BY seq", [noteId]);
  return rows.flatMap((row) => {
    const data = row["data"];
    return data instanceof Uint8Array ? [data] : [];
  });
}

export async function appendNoteUpdate(
  db: DatabaseAdapter,
  noteId: string,
  update: Uint8Array,
  now: number,
): Promise<void> {
  await db.exec("INSERT INTO note_updates (note_id, data, created_at) VALUES (?, ?, ?)", [noteId, update, now]);
}

/** Replaces every stored update of the note with their merge, in one transaction. */
export function compactNoteUpdates(db: DatabaseAdapter, noteId: string, now: number): Promise<void> {
  return db.transaction(async (tx) => {
    const rows = await tx.query("SELECT seq, data FROM note_updates WHERE note_id = ? ORDER BY seq", [noteId]);
    const updates = rows.flatMap((row) => {
      const data = row["data"];
      return data instanceof Uint8Array ? [data] : [];
    });
    const lastSeq = rows[rows.length - 1]?.["seq"];
    if (updates.length <= 1 || typeof lastSeq !== "number") return;
    await tx.exec("DELETE FROM note_updates WHERE note_id = ? AND seq <= ?", [noteId, lastSeq]);
    await tx.exec("INSERT INTO note_updates (note_id, data, created_at) VALUES (?, ?, ?)", [
      noteId,
      Y.mergeUpdates(updates),
      now,
    ]);
  });
}
