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

export async function wipeLocalData(db: DatabaseAdapter): Promise<void> {
  await withEverySyncStopped(() =>
    db.transaction(async (view) => {
      for (const table of wipedTables) await view.exec(`DELETE FROM ${table}`);
    }),
  );
  globalThis.localStorage?.removeItem(onboardedKey);
}

export async function countUnsent(db: DatabaseAdapter): Promise<number> {
  const [row] = await db.query("SELECT COUNT(*) AS total FROM outbox");
  const total = row?.["total"];
  return typeof total === "number" ? total : 0;
}

/** The account changes last, so every window leaves the application only after the data is gone. */
export async function signOutLocally(db: DatabaseAdapter, notice?: string): Promise<void> {
  await wipeLocalData(db);
  forgetDeviceId();
  forgetAccessToken();
  await forgetRefreshToken();
  clearAccount(notice);
}

export function wipeRevokedDevice(db: DatabaseAdapter): Promise<void> {
  return signOutLocally(db, revokedNotice);
}
