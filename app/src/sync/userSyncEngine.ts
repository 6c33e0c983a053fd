// The engine as a signed-in window makes it: a real socket whose address carries a fresh access
// token for every connection attempt, platform timers, this device's id and the user as actor.
import { v4 as uuidv4 } from "uuid";
import { getDeviceId } from "../account/deviceId";
import type { DatabaseAdapter } from "../database/types";
import { createSyncEngine, type SyncEngine, type Timers } from "./engine";
import { schemaVersion } from "./messages";
import { webSocketTransport, type SocketFactory } from "./webSocketTransport";

export type AccessTokenOutcome = { ok: true; token: string } | { ok: false; reason: string };

/** Where the engine gets its token and socket address: the service API client. */
export interface AccessTokenSource {
  getAccessToken(): Promise<AccessTokenOutcome>;
  syncSocketUrl(token: string): string;
}

export const platformTimers: Timers = {
  after(milliseconds, run) {
    const timer = setTimeout(run, milliseconds);
    return () => clearTimeout(timer);
  },
};

export function socketUrlResolver(tokens: AccessTokenSource): () => Promise<string> {
  return async () => {
    const outcome = await tokens.getAccessToken();
    if (!outcome.ok) throw new Error(`no access token: ${outcome.reason}`);
    return tokens.syncSocketUrl(outcome.token);
  };
}

export function createUserSyncEngine({
  db,
  userId,
  onRevoked,
  accessTokens,
  createSocket,
  deviceId = getDeviceId(),
}: {
  db: DatabaseAdapter;
  userId: string;
  onRevoked: () => void;
  accessTokens: AccessTokenSource;
  createSocket?: SocketFactory;
  deviceId?: string;
}): SyncEngine {
  return createSyncEngine({
    db,
    transport: webSocketTransport({ resolveUrl: socketUrlResolver(accessTokens), createSocket }),
    timers: platformTimers,
    deviceId,
    actor: userId,
    schemaVersion,
    now: () => Date.now(),
    newId: () => uuidv4(),
    onRevoked,
  });
}
