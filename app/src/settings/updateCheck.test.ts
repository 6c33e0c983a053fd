import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  checkForUpdate,
  nextUpdateProgress,
  runUpdateCheck,
  startUpdateTimers,
  updateResultText,
  updateStore,
  type UpdateProgress,
  type UpdateResult,
} from "./updateCheck";

type Handler = (payload: unknown) => void;

/** A stand-in for the shell's bridge: each command answers from the table, events go to listeners. */
function installShell(answers: Record<string, (args: Record<string, unknown>, emit: (payload: unknown) => void) => unknown>) {
  const listeners = new Map<string, Set<Handler>>();
  const emit = (payload: unknown) => listeners.get("updater://progress")?.forEach((handler) => handler(payload));
  const calls: string[] = [];
  vi.stubGlobal("window", { __webshell: {
    label: "main",
    invoke: async (command, args) => {
      calls.push(command);
      const answer = answers[command];
      if (answer === undefined) throw "unknown command";
      return answer(args, emit);
    },
    listen: async (event, handler) => {
      const set = listeners.get(event) ?? new Set();
      set.add(handler);
      listeners.set(event, set);
      return () => set.delete(handler);
    },
  } satisfies Window["__webshell"] });
  return { calls, listeners };
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("checkForUpdate", () => {
  it.each<{ name: string; check: () => unknown; install?: () => unknown; result: UpdateResult }>([
    { name: "no update", check: () => null, result: { kind: "up-to-date" } },
    { name: "an update installed", check: () => ({ rid: 3, version: "1.2.0" }), install: () => null, result: { kind: "installed", version: "1.2.0" } },
    { name: "a check that fails", check: () => Promise.reject("offline"), result: { kind: "failed" } },
    { name: "an install that fails", check: () => ({ rid: 3, version: "1.2.0" }), install: () => Promise.reject("bad signature"), result: { kind: "failed" } },
    { name: "an answer without a handle", check: () => ({ version: "1.2.0" }), result: { kind: "failed" } },
    { name: "a copy that cannot install", check: () => ({ rid: 3, version: "1.2.0", canInstall: false }), result: { kind: "not-installable", version: "1.2.0" } },
  ])("$name", async ({ check, install, result }) => {
    const shell = installShell({
      "plugin:updater|check": check,
      ...(install === undefined ? {} : { "plugin:updater|download_and_install": install }),
    });
    expect(await checkForUpdate()).toEqual(result);
    if (result.kind === "not-installable") expect(shell.calls).toEqual(["plugin:updater|check"]);
    expect([...(shell.listeners.get("updater://progress") ?? [])]).toEqual([]);
  });

  it("passes the handle on and reports the download's progress as it comes", async () => {
    const seen: UpdateProgress[] = [];
    installShell({
      "plugin:updater|check": () => ({ rid: 7, version: "2.0.0" }),
      "plugin:updater|download_and_install": (args, emit) => {
        expect(args).toEqual({ rid: 7 });
        emit({ event: "Started", data: { contentLength: 100 } });
        emit({ event: "Progress", data: { chunkLength: 40 } });
        emit({ event: "Progress", data: { chunkLength: 60 } });
        emit({ event: "Finished" });
        return null;
      },
    });
    await checkForUpdate((progress) => seen.push(progress));
    expect(seen).toEqual([
      { phase: "checking" },
      { phase: "downloading", version: "2.0.0", received: 0 },
      { phase: "downloading", version: "2.0.0", received: 0, total: 100 },
      { phase: "downloading", version: "2.0.0", received: 40, total: 100 },
      { phase: "downloading", version: "2.0.0", received: 100, total: 100 },
      { phase: "installing", version: "2.0.0" },
    ]);
  });
});

describe("nextUpdateProgress", () => {
  const downloading: UpdateProgress = { phase: "downloading", version: "1.0.1", received: 50, total: 80 };
  it.each<{ name: string; from: UpdateProgress; payload: unknown; to: UpdateProgress }>([
    { name: "Started resets the count", from: downloading, payload: { event: "Started", data: { contentLength: 90 } }, to: { ...downloading, received: 0, total: 90 } },
    { name: "a null length is indeterminate", from: downloading, payload: { event: "Started", data: { contentLength: null } }, to: { phase: "downloading", version: "1.0.1", received: 0, total: undefined } },
    { name: "a bad chunk changes nothing", from: downloading, payload: { event: "Progress", data: { chunkLength: "9" } }, to: downloading },
    { name: "an unknown event changes nothing", from: downloading, payload: { event: "Paused" }, to: downloading },
    { name: "events outside a download change nothing", from: { phase: "checking" }, payload: { event: "Finished" }, to: { phase: "checking" } },
  ])("$name", ({ from, payload, to }) => {
    expect(nextUpdateProgress(from, payload)).toEqual(to);
  });
});

describe("updateResultText", () => {
  it.each<[UpdateResult, string]>([
    [{ kind: "up-to-date" }, "You are on the latest version."],
    [{ kind: "installed", version: "1.0.0" }, "Update installed. It applies the next time Orbalune starts."],
    [{ kind: "failed" }, "Could not check for updates."],
    [{ kind: "not-installable", version: "1.1.0" }, "Version 1.1.0 is available. This copy cannot update itself: install it the way you installed this one."],
  ])("%j", (result, text) => expect(updateResultText(result)).toBe(text));
});

describe("runUpdateCheck", () => {
  it("lets a second caller join the running operation and shares its progress", async () => {
    let finish: (result: UpdateResult) => void = () => undefined;
    const check = vi.fn((onProgress: (progress: UpdateProgress) => void) => {
      onProgress({ phase: "checking" });
      return new Promise<UpdateResult>((resolve) => (finish = resolve));
    });
    const automatic = runUpdateCheck(check);
    const pressed = runUpdateCheck(check);
    expect(check).toHaveBeenCalledTimes(1);
    expect(updateStore.get().progress).toEqual({ phase: "checking" });
    finish({ kind: "installed", version: "3.0.0" });
    expect(await pressed).toEqual({ kind: "installed", version: "3.0.0" });
    expect(await automatic).toEqual({ kind: "installed", version: "3.0.0" });
    expect(updateStore.get().progress).toEqual({ phase: "idle" });
    await runUpdateCheck(async () => ({ kind: "up-to-date" }));
    expect(check).toHaveBeenCalledTimes(1);
  });
});

describe("startUpdateTimers", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("checks once after 30 s, then every 6 hours, and nothing after it stops", () => {
    const check = vi.fn(() => Promise.reject(new Error("dropped")));
    const stop = startUpdateTimers(check);
    vi.advanceTimersByTime(29_999);
    expect(check).toHaveBeenCalledTimes(0);
    vi.advanceTimersByTime(1);
    expect(check).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(21_600_000 - 30_000);
    expect(check).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(21_600_000);
    expect(check).toHaveBeenCalledTimes(3);
    stop();
    vi.advanceTimersByTime(3 * 21_600_000);
    expect(check).toHaveBeenCalledTimes(3);
  });

  it("clears the first check too when stopped early", () => {
    const check = vi.fn(() => Promise.resolve());
    startUpdateTimers(check)();
    vi.advanceTimersByTime(21_600_000);
    expect(check).not.toHaveBeenCalled();
  });
});
