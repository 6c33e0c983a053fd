// What the window's sync provider needs from the account side: an engine with this window's
// tokens that stops for any wipe, and the wipe after a revocation.
import type { SyncProviderDependencies } from "../sync/SyncProvider";
import { createUserSyncEngine } from "../sync/userSyncEngine";
import { getAccessToken } from "./accessToken";
import { wipeRevokedDevice } from "./localWipe";
import { syncSocketUrl } from "./serviceAddress";
import { guardSyncEngine } from "./syncStop";

export function createAccountSyncEngine(options: Parameters<SyncProviderDependencies["createEngine"]>[0]) {
  return guardSyncEngine(createUserSyncEngine({ ...options, accessTokens: { getAccessToken, syncSocketUrl } }));
}

export function accountSyncDependencies(trackEvent: (name: string) => void): SyncProviderDependencies {
  return { createEngine: createAccountSyncEngine, wipeRevokedDevice, trackEvent };
}
