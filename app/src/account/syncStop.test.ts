// The engine guard and the stop before a wipe. Node has no Web Locks: a small lock manager with
// shared and exclusive requests granted in order stands in for the browser's.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SyncEngine } from "../sync/engine";
import { guardSyncEngine, withEverySyncStopped } from "./syncStop";

function lockManager() {
  type Waiter = { mode: "shared" | "exclusive"; grant: () => void };
  const holders = new Map<string, { mode: "shared" | "exclusive"; count: number }>();
  const queues = new Map<string, Waiter[]>();
  function pump(name: string): void {
    const queue = queues.get(name) ?? [];
    while (queue.length > 0) {
      const next = queue[0]!;
      const held = holders.get(name);
      if (held !== undefined && (held.mode === "exclusive" || next.mode === "exclusive")) return;
      queue.shift();
      holders.set(name, { mode: next.mode, count: (held?.count ?? 0) + 1 });
      next.grant();
    }
  }
  return {
    request<T>(name: string, options: { mode: "shared" | "exclusive" }, work: () => Promise<T>): Promise<T> {
      return new Promise<T>((resolve, reject) => {
        const queue = queues.get(name) ?? [];
        queues.set(name, queue);
        queue.push({
          mode: options.mode,
          grant: () => {
            void Promise.resolve()
              .then(work)
              .then(resolve, reject)
              .finally(() => {
                const held = holders.get(name)!;
                if (--held.count === 0) holders.delete(name);
                pump(name);
              });
          },
        });
        pump(name);
      });
    },
  };
}

function fakeEngine(log: string[], name: string): SyncEngine {
  return {
    start: async () => void log.push(`${name} start`),
    stop: async () => void log.push(`${name} stop`),
    write: async () => void log.push(`${name} write`),
    openNote: async () => Promise.reject(new Error("no notes here")),
    status: () => "offline",
    onStatus: () => () => undefined,
    settled: async () => undefined,
  };
}

const tick = () => new Promise((resume) => setTimeout(resume, 10));

beforeEach(() => {
  vi.stubGlobal("navigator", { locks: lockManager() });
});
afterEach(() => {
  vi.unstubAllGlobals();
});

describe("every engine stopped before a wipe", () => {
  it("stops this window's engines first, then refuses their writes and never starts them again", async () => {
    const log: string[] = [];
    const engine = guardSyncEngine(fakeEngine(log, "a"), () => true);
    await engine.start();
    await withEverySyncStopped(async () => void log.push("wipe"));
    expect(log).toEqual(["a start", "a stop", "wipe"]);
    await expect(engine.write([])).rejects.toThrow("sync is stopped");
    await engine.start();
    expect(log).toEqual(["a start", "a stop", "wipe"]);
  });

  it("waits for another window to stop its engine, and holds new engines back until the work is done", async () => {
    const log: string[] = [];
    const otherWindow = new BroadcastChannel("orbalune-sync-control");
    let releaseOther!: () => void;
    await new Promise<void>((held) => {
      void navigator.locks.request("orbalune-sync-engines", { mode: "shared" }, () => {
        held();
        return new Promise<void>((release) => (releaseOther = release));
      });
    });
    otherWindow.onmessage = () => {
      log.push("other stop");
      setTimeout(releaseOther, 30);
    };
    let finishWipe!: () => void;
    const wipe = withEverySyncStopped(async () => {
      log.push("wipe");
      await new Promise<void>((done) => (finishWipe = done));
    });
    await tick();
    const late = guardSyncEngine(fakeEngine(log, "late"), () => true).start();
    await new Promise((resume) => setTimeout(resume, 60));
    expect(log).toEqual(["other stop", "wipe"]);
    finishWipe();
    await wipe;
    await late;
    expect(log).toEqual(["other stop", "wipe", "late start"]);
    otherWindow.close();
  });

  it("does not start an engine whose user is no longer the signed-in one", async () => {
    const log: string[] = [];
    await guardSyncEngine(fakeEngine(log, "old user"), () => false).start();
    expect(log).toEqual([]);
  });
});
