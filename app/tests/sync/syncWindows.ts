// Windows of test devices: each a real engine over a real SQLite file and a real socket to the dev
// service. Timers can be sped up so back-off waits stay short in long random runs.
import WebSocket from "ws";
import { createSerialQueue } from "../../src/database/serialQueue";
import type { DatabaseAdapter } from "../../src/database/types";
import { createSyncEngine, type SyncEngine, type Timers } from "../../src/sync/engine";
import { schemaVersion } from "../../src/sync/messages";
import { createSave, type Save } from "../../src/sync/save";
import { socketUrlResolver, type AccessTokenSource } from "../../src/sync/userSyncEngine";
import { webSocketTransport, type SocketLike } from "../../src/sync/webSocketTransport";
import type { DevServiceProcess, SignedInDevice } from "./devService";

/**
 * better-sqlite3 runs in this one thread, so a second connection waiting on the first's write lock
 * would block the very thread that must release it. The windows of one file therefore take turns
 * per operation, much as the native side's lock wait makes them do.
 */
export function takingTurns(adapters: readonly DatabaseAdapter[]): DatabaseAdapter[] {
  const turns = createSerialQueue();
  return adapters.map((inner) => ({
    query: (sql, params) => turns.run(() => inner.query(sql, params)),
    exec: (sql, params) => turns.run(() => inner.exec(sql, params)),
    transaction: (fn) => turns.run(() => inner.transaction(fn)),
    onChange: (listener) => inner.onChange(listener),
  }));
}

export const nodeSocket = (url: string) => new WebSocket(url) as unknown as SocketLike;

export function scaledTimers(scale: number): Timers {
  return {
    after(milliseconds, run) {
      const timer = setTimeout(run, milliseconds * scale);
      return () => clearTimeout(timer);
    },
  };
}

export function tokensFor(service: DevServiceProcess, device: SignedInDevice): AccessTokenSource {
  return {
    getAccessToken: async () => ({ ok: true, token: device.accessToken }),
    syncSocketUrl: (token) => service.socketUrl(token),
  };
}

export interface TestWindow {
  name: string;
  db: DatabaseAdapter;
  engine: SyncEngine;
  save: Save;
  running: boolean;
  revoked: number;
}

export function openWindow({
  name,
  db,
  device,
  service,
  timeScale = 1,
  onSyncError,
}: {
  name: string;
  db: DatabaseAdapter;
  device: SignedInDevice;
  service: DevServiceProcess;
  timeScale?: number;
  onSyncError?: (error: unknown) => void;
}): TestWindow {
  let ids = 0;
  const window: TestWindow = {
    name,
    db,
    engine: undefined as unknown as SyncEngine,
    save: undefined as unknown as Save,
    running: false,
    revoked: 0,
  };
  window.engine = createSyncEngine({
    db,
    transport: webSocketTransport({
      resolveUrl: socketUrlResolver(tokensFor(service, device)),
      createSocket: nodeSocket,
    }),
    timers: scaledTimers(timeScale),
    deviceId: device.deviceId,
    actor: device.userId,
    schemaVersion,
    now: () => Date.now(),
    newId: () => `${name}-${Date.now().toString(36)}-${(ids += 1)}`,
    onRevoked: () => {
      window.revoked += 1;
    },
    onSyncError,
  });
  window.save = createSave(window.engine.write);
  return window;
}

export async function waitFor(
  condition: () => Promise<boolean> | boolean,
  { timeout = 20_000, interval = 20, what = "condition" } = {},
): Promise<void> {
  const deadline = Date.now() + timeout;
  while (!(await condition())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, interval));
  }
}
