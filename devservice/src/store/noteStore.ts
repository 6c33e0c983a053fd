// Stored Yjs updates of each user's note documents.
import type { Db } from "./database.js";

export class NoteStore {
  constructor(private readonly db: Db) {}

  updates(userId: string, noteId: string): Uint8Array[] {
    const rows = this.db
      .prepare("SELECT data FROM note_updates WHERE user_id = ? AND note_id = ? ORDER BY seq")
      .all(userId, noteId) as { data: Buffer }[];
    return rows.map((row) => new Uint8Array(row.data));
  }

  append(userId: string, noteId: string, update: Uint8Array): void {
    this.db.prepare("INSERT INTO note_updates (user_id, note_id, data) VALUES (?, ?, ?)").run(userId, noteId, Buffer.from(update));
  }

  /** Replaces every stored update of a note with one merged update. */
  replaceAll(userId: string, noteId: string, merged: Uint8Array): void {
    this.db.transaction(() => {
      this.db.prepare("DELETE FROM note_updates WHERE user_id = ? AND note_id = ?").run(userId, noteId);
      this.append(userId, noteId, merged);
    })();
  }

  noteIds(userId: string): string[] {
    const rows = this.db
      .prepare("SELECT DISTINCT note_id FROM note_updates WHERE user_id = ? ORDER BY note_id")
      .all(userId) as { note_id: string }[];
    return rows.map((row) => row.note_id);
  }
}
