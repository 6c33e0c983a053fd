// Where sync stands, for pages: the engine's status as it changes, and the sidebar badge, which
// shows a state only once it has lasted a moment so quick reconnects never flash on screen.
import { useEffect, useState, useSyncExternalStore } from "react";
import type { SyncStatus, Timers } from "./engine";
import { useServices } from "./ServicesProvider";

export type BadgeState = "offline" | "error" | "catching-up";

export const badgeDelayMs = 1500;

export function badgeStateOf(status: SyncStatus): BadgeState | undefined {
  switch (status) {
    case "idle":
      return undefined;
    case "offline":
      return "offline";
    case "error":
      return "error";
    case "connecting":
    case "syncing":
      return "catching-up";
  }
}

/** Hides at once; shows a state after it has held for the delay, keeping what was shown meanwhile. */
export function followBadgeState({ timers, show }: { timers: Timers; show: (state: BadgeState | undefined) => void }): {
  update(state: BadgeState | undefined): void;
  stop(): void;
} {
  let cancel: (() => void) | undefined;
  let latest: BadgeState | undefined;
  const stop = () => {
    cancel?.();
    cancel = undefined;
  };
  return {
    update(state) {
      // Connecting and syncing are one badge state: moving between them does not restart the wait.
      if (state === latest) return;
      latest = state;
      stop();
      if (state === undefined) {
        show(undefined);
        return;
      }
      cancel = timers.after(badgeDelayMs, () => {
        cancel = undefined;
        show(state);
      });
    },
    stop,
  };
}

export function useSyncStatus(): SyncStatus {
  const { sync } = useServices();
  return useSyncExternalStore(sync.onStatus, sync.status, sync.status);
}

/** Whether the status has been "idle" at any time while the calling component is mounted. */
export function useHasBeenIdle(): boolean {
  const status = useSyncStatus();
  const [hasBeenIdle, setHasBeenIdle] = useState(status === "idle");
  useEffect(() => {
    if (status === "idle") setHasBeenIdle(true);
  }, [status]);
  return hasBeenIdle || status === "idle";
}

export const badgeTexts: Record<BadgeState, { label: string; tooltip: string }> = {
  offline: {
    label: "Offline",
    tooltip: "Changes are saved on this device and will sync when you are back online.",
  },
  error: { label: "Sync problem", tooltip: "Sync failed. It will try again." },
  "catching-up": { label: "Syncing…", tooltip: "Catching up with your other devices." },
};

const windowTimers: Timers = {
  after(milliseconds, run) {
    const timer = setTimeout(run, milliseconds);
    return () => clearTimeout(timer);
  },
};

export function SyncStatusBadge() {
  const state = badgeStateOf(useSyncStatus());
  const [shown, setShown] = useState<BadgeState | undefined>(undefined);
  const [follower] = useState(() => followBadgeState({ timers: windowTimers, show: setShown }));
  useEffect(() => follower.update(state), [follower, state]);
  useEffect(() => () => follower.stop(), [follower]);
  if (shown === undefined) return null;
  const { label, tooltip } = badgeTexts[shown];
  return (
    <div className="sync-status" role="status" data-status={shown} title={tooltip}>
      <span className="sync-status-dot" />
      {label}
    </div>
  );
}
