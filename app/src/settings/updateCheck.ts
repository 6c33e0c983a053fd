// Update checks through the shell's updater: one operation per window at a time, its progress
// kept in a store so that a press during an automatic check can show and share it.
import { readField } from "../account/apiRequest";
import { invoke, listen } from "../shell/native";
import { createStore, useStore } from "../ui/store";

export type UpdateResult =
  | { kind: "up-to-date" }
  | { kind: "installed"; version: string }
  | { kind: "not-installable"; version: string }
  | { kind: "failed" };

export type UpdateProgress =
  | { phase: "idle" }
  | { phase: "checking" }
  | { phase: "downloading"; version: string; received: number; total?: number }
  | { phase: "installing"; version: string };

export const updateProgressEvent = "updater://progress";
export const firstCheckDelayMs = 30_000;
export const checkIntervalMs = 21_600_000;

export function updateResultText(result: UpdateResult): string {
  switch (result.kind) {
    case "up-to-date":
      return "You are on the latest version.";
    case "installed":
      return "Update installed. It applies the next time Orbalune starts.";
    case "not-installable":
      return `Version ${result.version} is available. This copy cannot update itself: install it the way you installed this one.`;
    case "failed":
      return "Could not check for updates.";
  }
}

/** The next progress after one "updater://progress" event; anything unreadable changes nothing. */
export function nextUpdateProgress(progress: UpdateProgress, payload: unknown): UpdateProgress {
  if (progress.phase !== "downloading" && progress.phase !== "installing") return progress;
  const data = readField(payload, "data");
  switch (readField(payload, "event")) {
    case "Started": {
      const length = readField(data, "contentLength");
      const total = typeof length === "number" && Number.isFinite(length) && length > 0 ? length : undefined;
      return { phase: "downloading", version: progress.version, received: 0, total };
    }
    case "Progress": {
      const chunk = readField(data, "chunkLength");
      if (progress.phase !== "downloading" || typeof chunk !== "number" || !Number.isFinite(chunk) || chunk < 0)
        return progress;
      return { ...progress, received: progress.received + chunk };
    }
    case "Finished":
      return { phase: "installing", version: progress.version };
    default:
      return progress;
  }
}

interface OfferedUpdate {
  rid: number;
  version: string;
  canInstall: boolean;
}

function readOffer(answer: unknown): OfferedUpdate | undefined {
  const rid = readField(answer, "rid");
  const version = readField(answer, "version");
  if (typeof rid !== "number" || !Number.isInteger(rid) || typeof version !== "string") return undefined;
  return { rid, version, canInstall: readField(answer, "canInstall") !== false };
}

/** `check`, then `download_and_install` of the offered update; every failure is "failed". */
export async function checkForUpdate(onProgress: (progress: UpdateProgress) => void = () => undefined): Promise<UpdateResult> {
  try {
    onProgress({ phase: "checking" });
    const answer = await invoke<unknown>("plugin:updater|check");
    if (answer === null || answer === undefined) return { kind: "up-to-date" };
    const offer = readOffer(answer);
    if (offer === undefined) return { kind: "failed" };
    if (!offer.canInstall) return { kind: "not-installable", version: offer.version };
    let progress: UpdateProgress = { phase: "downloading", version: offer.version, received: 0 };
    onProgress(progress);
    const stop = await listen(updateProgressEvent, (payload) => {
      progress = nextUpdateProgress(progress, payload);
      onProgress(progress);
    });
    try {
      await invoke("plugin:updater|download_and_install", { rid: offer.rid });
    } finally {
      stop();
    }
    return { kind: "installed", version: offer.version };
  } catch {
    return { kind: "failed" };
  }
}

export const updateStore = createStore<{ progress: UpdateProgress }>({ progress: { phase: "idle" } });

let running: Promise<UpdateResult> | undefined;

/** Starts a check, or joins the one this window already runs. */
export function runUpdateCheck(
  check: (onProgress: (progress: UpdateProgress) => void) => Promise<UpdateResult> = checkForUpdate,
): Promise<UpdateResult> {
  if (running !== undefined) return running;
  const operation = check((progress) => updateStore.set({ progress })).finally(() => {
    running = undefined;
    updateStore.set({ progress: { phase: "idle" } });
  });
  running = operation;
  return operation;
}

export function useUpdateProgress(): UpdateProgress {
  return useStore(updateStore, (state) => state.progress);
}

/** The automatic checks: once after 30 s, then every 6 hours; results are dropped. */
export function startUpdateTimers(check: () => Promise<unknown>): () => void {
  const quiet = (): void => void check().catch(() => undefined);
  const first = setTimeout(quiet, firstCheckDelayMs);
  const repeating = setInterval(quiet, checkIntervalMs);
  return () => {
    clearTimeout(first);
    clearInterval(repeating);
  };
}
