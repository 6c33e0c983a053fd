// Users, devices and the hashed credentials of sign-in links, access and refresh tokens.
import { createHash, randomBytes, randomUUID } from "node:crypto";
import type { Db } from "./database.js";
import { USER_TABLES } from "./database.js";

export interface User {
  id: string;
  email: string;
  createdAt: number;
  deletionAt: number | null;
}

export interface Device {
  id: string;
  userId: string;
  name: string;
  platform: string;
  createdAt: number;
  lastSeenAt: number | null;
  revokedAt: number | null;
}

export interface TokenOwner {
  userId: string;
  deviceId: string;
}

export type RefreshKind = "desktop" | "cookie";

/** Secrets are stored only as their SHA-256, so a copy of the database file signs nobody in. */
export function hashSecret(secret: string): string {
  return createHash("sha256").update(secret).digest("hex");
}

export function newSecret(): string {
  return randomBytes(32).toString("base64url");
}

interface UserRow { id: string; email: string; created_at: number; deletion_at: number | null }
interface DeviceRow {
  id: string; user_id: string; name: string; platform: string;
  created_at: number; last_seen_at: number | null; revoked_at: number | null;
}

function toUser(row: UserRow): User {
  return { id: row.id, email: row.email, createdAt: row.created_at, deletionAt: row.deletion_at };
}

function toDevice(row: DeviceRow): Device {
  return {
    id: row.id, userId: row.user_id, name: row.name, platform: row.platform,
    createdAt: row.created_at, lastSeenAt: row.last_seen_at, revokedAt: row.revoked_at,
  };
}

export class AccountStore {
  constructor(private readonly db: Db) {}

  userById(id: string): User | undefined {
    const row = this.db.prepare("SELECT * FROM users WHERE id = ?").get(id) as UserRow | undefined;
    return row && toUser(row);
  }

  userByEmail(email: string): User | undefined {
    const row = this.db.prepare("SELECT * FROM users WHERE email = ?").get(email) as UserRow | undefined;
    return row && toUser(row);
  }

  createUser(email: string, now: number): User {
    const id = randomUUID();
    this.db
      .prepare("INSERT INTO users (id, email, created_at, epoch, head_seq) VALUES (?, ?, ?, ?, 0)")
      .run(id, email, now, randomUUID());
    return { id, email, createdAt: now, deletionAt: null };
  }

  setDeletion(userId: string, deletionAt: number | null): void {
    this.db.prepare("UPDATE users SET deletion_at = ? WHERE id = ?").run(deletionAt, userId);
  }

  usersDueForDeletion(now: number): string[] {
    const rows = this.db.prepare("SELECT id FROM users WHERE deletion_at IS NOT NULL AND deletion_at <= ?").all(now);
    return (rows as { id: string }[]).map((row) => row.id);
  }

  deleteUser(userId: string): void {
    this.db.transaction(() => {
      for (const table of USER_TABLES) this.db.prepare(`DELETE FROM ${table} WHERE user_id = ?`).run(userId);
      this.db.prepare("DELETE FROM users WHERE id = ?").run(userId);
    })();
  }

  // Sign-in tokens (e-mail links and the local provider stand-in).

  createSignInToken(email: string, client: string, expiresAt: number): string {
    const token = newSecret();
    this.db
      .prepare("INSERT INTO sign_in_tokens (token_hash, email, client, expires_at) VALUES (?, ?, ?, ?)")
      .run(hashSecret(token), email, client, expiresAt);
    return token;
  }

  /** The e-mail a usable sign-in token stands for, without using it up. */
  peekSignInToken(token: string, now: number): string | undefined {
    const row = this.db
      .prepare("SELECT email, expires_at, used_at FROM sign_in_tokens WHERE token_hash = ?")
      .get(hashSecret(token)) as { email: string; expires_at: number; used_at: number | null } | undefined;
    if (!row || row.used_at !== null || row.expires_at <= now) return undefined;
    return row.email;
  }

  useSignInToken(token: string, now: number): void {
    this.db.prepare("UPDATE sign_in_tokens SET used_at = ? WHERE token_hash = ?").run(now, hashSecret(token));
  }

  // Devices.

  deviceById(id: string): Device | undefined {
    const row = this.db.prepare("SELECT * FROM devices WHERE id = ?").get(id) as DeviceRow | undefined;
    return row && toDevice(row);
  }

  activeDevices(userId: string): Device[] {
    const rows = this.db
      .prepare("SELECT * FROM devices WHERE user_id = ? AND revoked_at IS NULL ORDER BY created_at, id")
      .all(userId) as DeviceRow[];
    return rows.map(toDevice);
  }

  allDevices(userId: string): Device[] {
    const rows = this.db.prepare("SELECT * FROM devices WHERE user_id = ? ORDER BY created_at, id").all(userId) as DeviceRow[];
    return rows.map(toDevice);
  }

  registerDevice(device: { id: string; userId: string; name: string; platform: string }, now: number): void {
    this.db
      .prepare(
        `INSERT INTO devices (id, user_id, name, platform, created_at, last_seen_at) VALUES (?, ?, ?, ?, ?, ?)
         ON CONFLICT(id) DO UPDATE SET name = excluded.name, platform = excluded.platform, last_seen_at = excluded.last_seen_at`,
      )
      .run(device.id, device.userId, device.name, device.platform, now, now);
  }

  touchDevice(deviceId: string, now: number): void {
    this.db.prepare("UPDATE devices SET last_seen_at = ? WHERE id = ?").run(now, deviceId);
  }

  /** Marks the device revoked and ends every credential it holds. */
  revokeDevice(deviceId: string, now: number): void {
    this.db.transaction(() => {
      this.db.prepare("UPDATE devices SET revoked_at = ? WHERE id = ? AND revoked_at IS NULL").run(now, deviceId);
      this.db.prepare("DELETE FROM access_tokens WHERE device_id = ?").run(deviceId);
      this.db.prepare("DELETE FROM refresh_tokens WHERE device_id = ?").run(deviceId);
    })();
  }

  // Access tokens.

  issueAccessToken(owner: TokenOwner, expiresAt: number): string {
    const token = newSecret();
    this.db
      .prepare("INSERT INTO access_tokens (token_hash, user_id, device_id, expires_at) VALUES (?, ?, ?, ?)")
      .run(hashSecret(token), owner.userId, owner.deviceId, expiresAt);
    return token;
  }

  accessTokenOwner(token: string, now: number): TokenOwner | undefined {
    const row = this.db
      .prepare("SELECT user_id, device_id, expires_at FROM access_tokens WHERE token_hash = ?")
      .get(hashSecret(token)) as { user_id: string; device_id: string; expires_at: number } | undefined;
    if (!row || row.expires_at <= now) return undefined;
    return { userId: row.user_id, deviceId: row.device_id };
  }

  pruneExpiredAccessTokens(now: number): void {
    this.db.prepare("DELETE FROM access_tokens WHERE expires_at <= ?").run(now);
  }

  // Refresh credentials: single-use rotating tokens (desktop) and long-lived session cookies (browser).

  issueRefreshToken(owner: TokenOwner, kind: RefreshKind, expiresAt: number): string {
    const token = newSecret();
    this.db
      .prepare("INSERT INTO refresh_tokens (token_hash, user_id, device_id, kind, expires_at) VALUES (?, ?, ?, ?, ?)")
      .run(hashSecret(token), owner.userId, owner.deviceId, kind, expiresAt);
    return token;
  }

  /**
   * Checks a refresh credential; a desktop token is used up by the check so it works only once.
   * A used, expired or unknown credential gives undefined.
   */
  redeemRefreshToken(token: string, kind: RefreshKind, now: number): TokenOwner | undefined {
    return this.db.transaction((): TokenOwner | undefined => {
      const row = this.db
        .prepare("SELECT user_id, device_id, kind, expires_at, used_at FROM refresh_tokens WHERE token_hash = ?")
        .get(hashSecret(token)) as
        | { user_id: string; device_id: string; kind: string; expires_at: number; used_at: number | null }
        | undefined;
      if (!row || row.kind !== kind || row.used_at !== null || row.expires_at <= now) return undefined;
      if (kind === "desktop") {
        this.db.prepare("UPDATE refresh_tokens SET used_at = ? WHERE token_hash = ?").run(now, hashSecret(token));
      }
      return { userId: row.user_id, deviceId: row.device_id };
    })();
  }

  endRefreshToken(token: string): void {
    this.db.prepare("DELETE FROM refresh_tokens WHERE token_hash = ?").run(hashSecret(token));
  }
}
