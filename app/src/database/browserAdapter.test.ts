// The browser adapter's start-up and message handling, with Worker and Web Locks faked at the
// platform boundary (the real ones run in tests/browser).
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { openBrowserDatabase, startDatabaseWorkerWithRetry } from "./browserAdapter";
import type { WorkerMessage } from "./workerProtocol";

type Script = (worker: FakeWorker) => void;

class FakeWorker extends EventTarget {
  static made: FakeWorker[] = [];
  static scripts: Script[] = [];
  readonly posted: unknown[] = [];
  terminated = false;
  constructor() {
    super();
    FakeWorker.made.push(this);
    const script = FakeWorker.scripts.shift() ?? (() => undefined);
    queueMicrotask(() => script(this));
  }
  postMessage(data: unknown): void {
    this.posted.push(data);
  }
  terminate(): void {
    this.terminated = true;
  }
  reply(message: WorkerMessage): void {
    this.dispatchEvent(new MessageEvent("message", { data: message }));
  }
}

const locked: Script = (worker) => worker.reply({ kind: "failed", message: "Access Handles cannot be created", isLocked: true });
const ready: Script = (worker) => worker.reply({ kind: "ready" });

let lockGranted = true;

beforeEach(() => {
  FakeWorker.made = [];
  FakeWorker.scripts = [];
  lockGranted = true;
  vi.stubGlobal("Worker", FakeWorker);
  vi.stubGlobal("navigator", {
    locks: {
      request: (_name: string, _options: unknown, grant: () => Promise<never>) =>
        lockGranted ? grant() : Promise.reject(new DOMException("timed out", "AbortError")),
    },
  });
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("startDatabaseWorkerWithRetry", () => {
  it("retries a locked file 500 ms apart and takes a later success", async () => {
    FakeWorker.scripts = [locked, locked, ready];
    const result = startDatabaseWorkerWithRetry();
    await vi.advanceTimersByTimeAsync(499);
    expect(FakeWorker.made).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1001);
    expect((await result).ok).toBe(true);
    expect(FakeWorker.made).toHaveLength(3);
    expect(FakeWorker.made.map((worker) => worker.terminated)).toEqual([true, true, false]);
  });

  it("gives up after six locked attempts", async () => {
    FakeWorker.scripts = Array.from({ length: 7 }, () => locked);
    const result = startDatabaseWorkerWithRetry();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(await result).toEqual({ ok: false, isLocked: true, message: "Access Handles cannot be created" });
    expect(FakeWorker.made).toHaveLength(6);
  });

  it("stops at once on any other failure, including a script that does not load", async () => {
    FakeWorker.scripts = [(worker) => worker.dispatchEvent(Object.assign(new Event("error"), { message: "script failed" })), ready];
    expect(await startDatabaseWorkerWithRetry()).toEqual({ ok: false, isLocked: false, message: "script failed" });
    expect(FakeWorker.made).toHaveLength(1);
  });
});

describe("openBrowserDatabase", () => {
  it("reports another tab when the lock is not granted, without starting a worker", async () => {
    lockGranted = false;
    expect(await openBrowserDatabase()).toEqual({ ok: false, reason: "in-another-tab" });
    expect(FakeWorker.made).toHaveLength(0);
  });

  it("reports another tab when the file stays locked, and rejects other failures with the worker's message", async () => {
    FakeWorker.scripts = Array.from({ length: 6 }, () => locked);
    const inAnotherTab = openBrowserDatabase();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(await inAnotherTab).toEqual({ ok: false, reason: "in-another-tab" });

    FakeWorker.scripts = [(worker) => worker.reply({ kind: "failed", message: "no OPFS here", isLocked: false })];
    await expect(openBrowserDatabase()).rejects.toThrow("no OPFS here");
  });

  it("answers each request by its id and ignores answers that are not pending", async () => {
    FakeWorker.scripts = [ready];
    const opened = await openBrowserDatabase();
    if (!opened.ok) throw new Error("expected an adapter");
    const worker = FakeWorker.made[0]!;

    const first = opened.adapter.query("SELECT ?", [true]);
    await vi.advanceTimersByTimeAsync(0);
    expect(worker.posted).toEqual([{ id: 1, sql: "SELECT ?", params: [1] }]);
    worker.reply({ kind: "rows", id: 1, columns: ["a", "b"], rows: [[1, null], [2, "x"]] });
    worker.reply({ kind: "rows", id: 1, columns: ["a"], rows: [["again"]] });
    worker.reply({ kind: "rows", id: 7, columns: [], rows: [] });
    expect(await first).toEqual([{ a: 1, b: null }, { a: 2, b: "x" }]);

    const second = opened.adapter.exec("DELETE FROM nowhere");
    await vi.advanceTimersByTimeAsync(0);
    expect(worker.posted.at(-1)).toEqual({ id: 2, sql: "DELETE FROM nowhere", params: [] });
    worker.reply({ kind: "error", id: 2, message: "no such table: nowhere" });
    await expect(second).rejects.toThrow(new Error("no such table: nowhere"));
  });

  it("sends reads without waiting for earlier answers, and nothing while a transaction is open", async () => {
    FakeWorker.scripts = [ready];
    const opened = await openBrowserDatabase();
    if (!opened.ok) throw new Error("expected an adapter");
    const worker = FakeWorker.made[0]!;
    const sent = () => worker.posted.map((message) => (message as { sql: string }).sql);
    const answer = (id: number, value: string) => worker.reply({ kind: "rows", id, columns: ["v"], rows: [[value]] });

    const first = opened.adapter.query("SELECT 'first'");
    const second = opened.adapter.query("SELECT 'second'");
    const written = opened.adapter.transaction(async (view) => view.query("SELECT 'inside'"));
    const after = opened.adapter.query("SELECT 'after'");
    await vi.advanceTimersByTimeAsync(0);
    expect(sent()).toEqual(["SELECT 'first'", "SELECT 'second'", "BEGIN"]);

    answer(1, "one");
    answer(2, "two");
    expect(await first).toEqual([{ v: "one" }]);
    expect(await second).toEqual([{ v: "two" }]);
    answer(3, "");
    await vi.advanceTimersByTimeAsync(0);
    expect(sent().slice(3)).toEqual(["SELECT 'inside'"]);
    answer(4, "in");
    await vi.advanceTimersByTimeAsync(0);
    expect(sent().slice(4)).toEqual(["COMMIT"]);
    answer(5, "");
    expect(await written).toEqual([{ v: "in" }]);
    await vi.advanceTimersByTimeAsync(0);
    expect(sent().slice(5)).toEqual(["SELECT 'after'"]);
    answer(6, "later");
    expect(await after).toEqual([{ v: "later" }]);
  });
});
