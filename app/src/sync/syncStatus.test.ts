import { describe, expect, it } from "vitest";
import type { DatabaseAdapter } from "../database/types";
import type { SyncEngine, SyncStatus, Timers } from "./engine";
import { runProvidedEngine } from "./SyncProvider";
import { badgeStateOf, followBadgeState, type BadgeState } from "./syncStatus";

/** Timers on a clock the test moves. */
function manualClock() {
  let now = 0;
  const timers: { at: number; run: () => void; cancelled: boolean }[] = [];
  const after: Timers["after"] = (milliseconds, run) => {
    const timer = { at: now + milliseconds, run, cancelled: false };
    timers.push(timer);
    return () => {
      timer.cancelled = true;
    };
  };
  const advanceTo = (time: number) => {
    for (;;) {
      const due = timers.filter((timer) => !timer.cancelled && timer.at <= time).sort((a, b) => a.at - b.at)[0];
      if (due === undefined) break;
      due.cancelled = true;
      now = due.at;
      due.run();
    }
    now = time;
  };
  return { timers: { after }, advanceTo };
}

describe("sync status badge", () => {
  it.each([
    [
      "syncing for 1 s, then idle, never shows",
      [
        [0, "syncing"],
        [1000, "idle"],
      ],
      [[3000, undefined]],
    ],
    [
      "offline for 2 s shows Offline after 1.5 s",
      [[0, "offline"]],
      [
        [1499, undefined],
        [1500, "offline"],
        [2000, "offline"],
      ],
    ],
    [
      "offline shown, then connecting keeps Offline for 1.5 s before Syncing…",
      [
        [0, "offline"],
        [2000, "connecting"],
      ],
      [
        [3499, "offline"],
        [3500, "catching-up"],
      ],
    ],
    [
      "connecting then syncing is one state: shown 1.5 s after connecting",
      [
        [0, "connecting"],
        [1000, "syncing"],
      ],
      [[1500, "catching-up"]],
    ],
    [
      "idle hides a shown badge at once",
      [
        [0, "error"],
        [1600, "idle"],
      ],
      [
        [1599, "error"],
        [1600, undefined],
      ],
    ],
  ] as [string, [number, SyncStatus][], [number, BadgeState | undefined][]][])("%s", (_, changes, expectations) => {
    const clock = manualClock();
    let shown: BadgeState | undefined;
    const follower = followBadgeState({ timers: clock.timers, show: (state) => (shown = state) });
    const events = [
      ...changes.map(([at, status]) => ({ at, run: () => follower.update(badgeStateOf(status)) })),
      ...expectations.map(([at, expected]) => ({ at, run: () => expect(shown, `at ${at} ms`).toBe(expected) })),
    ].sort((a, b) => a.at - b.at);
    for (const event of events) {
      clock.advanceTo(event.at);
      event.run();
    }
  });
});

function fakeEngine(start: () => Promise<void>) {
  const listeners: ((status: SyncStatus) => void)[] = [];
  const calls: string[] = [];
  let status: SyncStatus = "offline";
  const engine = {
    start: async () => {
      calls.push("start");
      await start();
      calls.push("started");
    },
    stop: async () => {
      calls.push("stop");
    },
    status: () => status,
    onStatus: (listener: (next: SyncStatus) => void) => {
      listeners.push(listener);
      return () => listeners.splice(listeners.indexOf(listener), 1);
    },
  } as unknown as SyncEngine;
  const emit = (next: SyncStatus) => {
    status = next;
    for (const listener of [...listeners]) listener(next);
  };
  return { engine, calls, emit, listenerCount: () => listeners.length };
}

describe("provided engine", () => {
  const db = {} as DatabaseAdapter;

  it("reports a sync error once per spell of errors, and wipes on revocation", async () => {
    const fake = fakeEngine(async () => {});
    const events: string[] = [];
    const wiped: DatabaseAdapter[] = [];
    let onRevoked: (() => void) | undefined;
    runProvidedEngine({
      db,
      userId: "user-1",
      dependencies: {
        createEngine: (options) => {
          expect(options.userId).toBe("user-1");
          onRevoked = options.onRevoked;
          return fake.engine;
        },
        wipeRevokedDevice: (adapter) => wiped.push(adapter),
        trackEvent: (name) => events.push(name),
      },
      onEngine: () => {},
    });
    for (const status of ["connecting", "error", "error", "connecting", "error", "offline"] as const) fake.emit(status);
    expect(events).toEqual(["sync_error", "sync_error"]);
    onRevoked!();
    expect(wiped).toEqual([db]);
  });

  it.each([
    ["a start that finishes", () => Promise.resolve()],
    ["a start that fails", () => Promise.reject(new Error("no database"))],
  ])("going away stops the engine only after %s", async (_, start) => {
    let finishStart: () => void = () => {};
    const gate = new Promise<void>((resolve) => (finishStart = resolve));
    const fake = fakeEngine(async () => {
      await gate;
      await start();
    });
    const provided: SyncEngine[] = [];
    const cleanup = runProvidedEngine({
      db,
      userId: "user-1",
      dependencies: { createEngine: () => fake.engine, wipeRevokedDevice: () => {}, trackEvent: () => {} },
      onEngine: (engine) => provided.push(engine),
    });
    expect(provided).toEqual([fake.engine]);
    cleanup();
    expect(fake.listenerCount()).toBe(0);
    await new Promise((resolve) => setTimeout(resolve, 5));
    expect(fake.calls).toEqual(["start"]);
    finishStart();
    await new Promise((resolve) => setTimeout(resolve, 5));
    expect(fake.calls.at(-1)).toBe("stop");
  });
});
