// Deleting everything this device holds, for sign-out, revocation and a sign-in that must start clean.
import type { DatabaseAdapter } from "../database/types";
import { forgetAccessToken } from "./accessToken";
import { clearAccount } from "./accountState";
import { forgetDeviceId } from "./deviceId";
import { forgetRefreshToken } from "./refreshToken";
import { withEverySyncStopped } from "./syncStop";

export const revokedNotice = "This device was removed from your account. Its local data was deleted. Sign in to set it up again.";
export const onboardedKey = "orbalune.onboarded";

const wipedTables = ["areas", "events", "tasks", "notes", "links", "outbox", "sync_state", "note_updates"] as const;

/**
 * Deletes every row, then runs `then` while every sync engine is still held stopped, so account
 * changes made there are in place before any engine could start again.
 */
export async function wipeLocalDataThen<T>(db: DatabaseAdapter, then: () => Promise<T> | T): Promise<T> {
  return withEverySyncStopped(async () => {
    await db.transaction(async (view) => {
      for (const table of wipedTables) await view.exec(`DELETE FROM ${table}`);
    });
    globalThis.localStorage?.removeItem(onboardedKey);
    return then();
  });
}

export function wipeLocalData(db: DatabaseAdapter): Promise<void> {
  return wipeLocalDataThen(db, () => undefined);
}

export async function countUnsent(db: DatabaseAdapter): Promise<number> {
  const [row] = await db.query("SELECT COUNT(*) AS total FROM outbox");
  const total = row?.["total"];
  return typeof total === "number" ? total : 0;
}

/** The account changes last, so every window leaves the application only after the data is gone. */
export function signOutLocally(db: DatabaseAdapter, notice?: string): Promise<void> {
  return wipeLocalDataThen(db, async () => {
    forgetDeviceId();
    forgetAccessToken();
    await forgetRefreshToken();
    clearAccount(notice);
  });
}

export function wipeRevokedDevice(db: DatabaseAdapter): Promise<void> {
  return signOutLocally(db, revokedNotice);
}
