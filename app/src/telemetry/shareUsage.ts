// The one usage-sharing choice. It lives in local storage so every window of the origin reads the
// same value; each read goes to storage because another window may have changed it.
import { invoke, isDesktop } from "../shell/native";

export const shareUsageKey = "orbalune.shareUsage";

type ShareUsageListener = (on: boolean) => void;
const listeners = new Set<ShareUsageListener>();

export function isSharingUsage(): boolean {
  try {
    return localStorage.getItem(shareUsageKey) !== "off";
  } catch {
    // Storage that cannot be read is treated like a fresh profile: the default choice.
    return true;
  }
}

export function setSharingUsage(on: boolean): void {
  if (on) localStorage.removeItem(shareUsageKey);
  else localStorage.setItem(shareUsageKey, "off");
  for (const listener of [...listeners]) listener(on);
}

export function onShareUsageChange(listener: ShareUsageListener): () => void {
  // A wrapper, so one function registered twice is also removed once per registration.
  const entry: ShareUsageListener = (on) => listener(on);
  listeners.add(entry);
  return () => void listeners.delete(entry);
}

/** Mirrors the choice to the shell's flag and marker file; the outcome is deliberately ignored. */
export function tellShellShareUsage(on: boolean): void {
  if (!isDesktop()) return;
  invoke("set_share_usage", { isSharing: on }).catch(() => undefined);
}
