// Requested data archives and their lifecycle: pending, then ready until they expire.
import { randomUUID } from "node:crypto";
import type { Db } from "./database.js";

export interface ExportEntry {
  id: string;
  /** "pending" or "ready"; tests may set any other. */
  status: string;
  createdAt: number;
  expiresAt: number | null;
}

interface ExportRow { id: string; status: string; created_at: number; expires_at: number | null }

export class ExportStore {
  constructor(private readonly db: Db) {}

  create(userId: string, now: number): ExportEntry {
    const id = randomUUID();
    this.db.prepare("INSERT INTO exports (id, user_id, status, created_at) VALUES (?, ?, 'pending', ?)").run(id, userId, now);
    return { id, status: "pending", createdAt: now, expiresAt: null };
  }

  list(userId: string): ExportEntry[] {
    const rows = this.db
      .prepare("SELECT id, status, created_at, expires_at FROM exports WHERE user_id = ? ORDER BY created_at DESC, id")
      .all(userId) as ExportRow[];
    return rows.map((row) => ({
      id: row.id, status: row.status, createdAt: row.created_at, expiresAt: row.expires_at,
    }));
  }

  pendingIds(): { id: string; userId: string }[] {
    const rows = this.db.prepare("SELECT id, user_id FROM exports WHERE status = 'pending'").all() as { id: string; user_id: string }[];
    return rows.map((row) => ({ id: row.id, userId: row.user_id }));
  }

  complete(id: string, archive: Uint8Array, expiresAt: number): void {
    this.db
      .prepare("UPDATE exports SET status = 'ready', archive = ?, expires_at = ? WHERE id = ? AND status = 'pending'")
      .run(Buffer.from(archive), expiresAt, id);
  }

  /** For tests: any status, and for "ready" an expiry; false when there is no such export. */
  setStatus(id: string, status: string, expiresAt?: number): boolean {
    const result = expiresAt === undefined
      ? this.db.prepare("UPDATE exports SET status = ? WHERE id = ?").run(status, id)
      : this.db.prepare("UPDATE exports SET status = ?, expires_at = ? WHERE id = ?").run(status, expiresAt, id);
    return result.changes > 0;
  }

  /** The entry of this user with its archive when ready; undefined for another user's id. */
  find(userId: string, id: string): (ExportEntry & { archive: Uint8Array | null }) | undefined {
    const row = this.db
      .prepare("SELECT id, status, created_at, expires_at, archive FROM exports WHERE id = ? AND user_id = ?")
      .get(id, userId) as (ExportRow & { archive: Buffer | null }) | undefined;
    if (!row) return undefined;
    return {
      id: row.id, status: row.status, createdAt: row.created_at,
      expiresAt: row.expires_at, archive: row.archive ? new Uint8Array(row.archive) : null,
    };
  }
}
