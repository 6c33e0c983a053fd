// Every window's sync engine registers here. Before local data is deleted, every engine in every
// window is stopped (and refuses further saves), so no window writes rows back into an emptied
// database. Windows hold a shared Web Lock while an engine runs; the wipe waits for the exclusive one.
import type { SyncEngine } from "../sync/engine";

const engineLockName = "orbalune-sync-engines";
const channelName = "orbalune-sync-control";
const stopMessage = "stop-for-wipe";

interface Registered {
  stop(): Promise<void>;
}

const running = new Set<Registered>();
let channel: BroadcastChannel | undefined;

function locks(): LockManager | undefined {
  return typeof navigator === "undefined" ? undefined : navigator.locks;
}

function controlChannel(): BroadcastChannel | undefined {
  if (channel === undefined && typeof BroadcastChannel !== "undefined") {
    channel = new BroadcastChannel(channelName);
    channel.onmessage = (event: MessageEvent) => {
      if (event.data === stopMessage) void stopThisWindow();
    };
  }
  return channel;
}

async function stopThisWindow(): Promise<void> {
  await Promise.all([...running].map((engine) => engine.stop()));
}

/**
 * Wraps a new engine so that it runs under the shared lock, starts only while its user is still
 * the signed-in one, and once stopped for a wipe stays stopped and refuses writes.
 */
export function guardSyncEngine(engine: SyncEngine, isStillSignedIn: () => boolean): SyncEngine {
  controlChannel();
  let stopped = false;
  let releaseLock: (() => void) | undefined;
  const registered: Registered = {
    async stop() {
      stopped = true;
      running.delete(registered);
      try {
        await engine.stop();
      } finally {
        releaseLock?.();
        releaseLock = undefined;
      }
    },
  };

  function holdLock(): Promise<void> {
    const manager = locks();
    if (manager === undefined) return Promise.resolve();
    return new Promise<void>((held) => {
      void manager.request(engineLockName, { mode: "shared" }, () => {
        held();
        return new Promise<void>((release) => (releaseLock = release));
      });
    });
  }

  return {
    ...engine,
    async start() {
      if (stopped) return;
      running.add(registered);
      // Waits while a wipe holds the lock exclusively.
      await holdLock();
      if (stopped || !isStillSignedIn()) {
        stopped = true;
        running.delete(registered);
        releaseLock?.();
        releaseLock = undefined;
        return;
      }
      await engine.start();
    },
    stop: () => registered.stop(),
    async write(writes) {
      if (stopped) throw new Error("sync is stopped: this device is signing out");
      await engine.write(writes);
    },
  };
}

/** Stops every engine of every window, then runs the work while none can start again. */
export async function withEverySyncStopped<T>(work: () => Promise<T>): Promise<T> {
  controlChannel()?.postMessage(stopMessage);
  await stopThisWindow();
  const manager = locks();
  if (manager === undefined) return work();
  return manager.request(engineLockName, { mode: "exclusive" }, work);
}
