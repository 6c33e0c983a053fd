// What the window's sync provider needs from the account side: an engine with this window's
// tokens that stops for any wipe, and the wipe after a revocation.
import type { SyncProviderDependencies } from "../sync/SyncProvider";
import { createUserSyncEngine } from "../sync/userSyncEngine";
import { getAccessToken } from "./accessToken";
import { readStoredAccount } from "./accountState";
import { wipeRevokedDevice } from "./localWipe";
import { syncSocketUrl } from "./serviceAddress";
import { guardSyncEngine } from "./syncStop";

export function createAccountSyncEngine(options: Parameters<SyncProviderDependencies["createEngine"]>[0]) {
  // Read from storage, not this window's state: another window may have just signed out or switched.
  const isStillSignedIn = (): boolean => {
    const record = readStoredAccount();
    return record?.isSignedIn === true && record.userId === options.userId;
  };
  return guardSyncEngine(createUserSyncEngine({ ...options, accessTokens: { getAccessToken, syncSocketUrl } }), isStillSignedIn);
}

export function accountSyncDependencies(trackEvent: (name: string) => void): SyncProviderDependencies {
  return { createEngine: createAccountSyncEngine, wipeRevokedDevice, trackEvent };
}
