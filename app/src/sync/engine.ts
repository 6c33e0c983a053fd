// One window's sync engine: connects, says hello, applies what the service sends, pushes the outbox
// with one push in flight, reconnects with back-off and carries the note channel on the same socket.
// Every socket event, connect and push is a step of one serial chain, so no two steps overlap.
import type { DatabaseAdapter } from "../database/types";
import { applyAck, applyChanges, applyPurge, applyReject, applyWelcome } from "./merge";
import {
  helloMessage,
  parseServerMessage,
  pushMessage,
  type AckMessage,
  type ChangesMessage,
  type ClientMessage,
  type RejectMessage,
  type WelcomeMessage,
} from "./messages";
import { createNoteChannel, type NoteHandle } from "./noteChannel";
import { discardUnreadable, readPushWindow } from "./pushWindow";
import { SkippedChangesError, type SkippedChange } from "./skippedChanges";
import { readLastSeq, readSyncValue } from "./syncState";
import { writeLocal, type RowWrite } from "./writePath";

export type SyncStatus = "offline" | "connecting" | "syncing" | "idle" | "error";

export interface TransportHandlers {
  onOpen(): void;
  onMessage(value: unknown): void;
  onBinary(bytes: Uint8Array): void;
  onClose(): void;
}

export interface TransportConnection {
  send(message: ClientMessage): void;
  sendBinary(bytes: Uint8Array): void;
  close(): void;
}

export interface Transport {
  open(handlers: TransportHandlers): TransportConnection;
}

export interface Timers {
  /** Runs the function after the delay; gives a function that cancels it. */
  after(milliseconds: number, run: () => void): () => void;
}

export interface SyncEngineOptions {
  db: DatabaseAdapter;
  transport: Transport;
  timers: Timers;
  deviceId: string;
  actor: string;
  schemaVersion: number;
  now: () => number;
  newId: () => string;
  onRevoked: () => void;
  yieldTurn?: () => Promise<void>;
  onNoteError?: (error: unknown) => void;
  /**
   * Hears what sync could not do: changes it left out (a `SkippedChangesError`) and the first
   * failure of a step that keeps failing. The page's error reporting by default.
   */
  onSyncError?: (error: unknown) => void;
}

export interface SyncEngine {
  start(): Promise<void>;
  stop(): Promise<void>;
  write(writes: readonly RowWrite[]): Promise<void>;
  openNote(noteId: string): Promise<NoteHandle>;
  status(): SyncStatus;
  onStatus(listener: (status: SyncStatus) => void): () => void;
  settled(): Promise<void>;
}

const firstDelay = 1000;
const longestDelay = 30000;

export function backoffDelay(attempt: number): number {
  return Math.min(firstDelay * 2 ** attempt, longestDelay);
}

function reportToPage(error: unknown): void {
  if (typeof globalThis.reportError === "function") globalThis.reportError(error);
  else console.error(error);
}

export function createSyncEngine(options: SyncEngineOptions): SyncEngine {
  const { db, transport, timers, deviceId, actor, now, newId, onRevoked } = options;
  const yieldTurn = options.yieldTurn ?? (() => new Promise<void>((resolve) => timers.after(0, () => resolve())));
  const notes = createNoteChannel({ db, now, yieldTurn, onError: options.onNoteError });
  const resetContext = { deviceId, actor, newId };
  const onSyncError = options.onSyncError ?? reportToPage;

  function report(error: unknown): void {
    try {
      onSyncError(error);
    } catch (failure) {
      // A faulty listener must not break the chain that reported to it.
      console.error(failure);
    }
  }

  let status: SyncStatus = "offline";
  let running = false;
  let generation = 0;
  let connection: TransportConnection | undefined;
  let cancelReconnect: (() => void) | undefined;
  let attempt = 0;
  let lastSeq = 0;
  /** The service history lastSeq counts in, as this engine last knew it. */
  let lastSeqEpoch: string | undefined;
  let inFlight: Set<string> | undefined;
  let welcomed = false;
  let caughtUp = false;
  let changesBeforeWelcome = false;
  let rewound = false;
  let helloSeq = 0;
  let headSeq: number | undefined;
  let notesAttached = false;
  /** The lastSeq a hello was last sent from because of a gap, on this connection. */
  let gapHelloSeq: number | undefined;
  /** A welcome answered the latest hello. */
  let helloAnswered = false;
  /** The lastSeq at which the last step failed, and how many failed there in a row. */
  let failedAtSeq: number | undefined;
  let failureStreak = 0;
  let chain: Promise<void> = Promise.resolve();
  let queuedSteps = 0;
  const listeners: ((status: SyncStatus) => void)[] = [];

  function setStatus(next: SyncStatus): void {
    if (next === status) return;
    status = next;
    for (const listener of [...listeners]) {
      try {
        listener(next);
      } catch (error) {
        // A page's listener must not fail the step that changed the status.
        console.error(error);
      }
    }
  }

  function enqueue(step: () => Promise<void> | void): Promise<void> {
    queuedSteps += 1;
    const done = chain.then(async () => {
      try {
        await step();
      } catch (error) {
        fail(error);
      } finally {
        queuedSteps -= 1;
      }
    });
    chain = done;
    return done;
  }

  function detachNotes(): void {
    notes.detach();
    notesAttached = false;
  }

  function dropConnection(): void {
    generation += 1;
    detachNotes();
    connection?.close();
    connection = undefined;
    inFlight = undefined;
  }

  /**
   * A step that fails again where it failed before (lastSeq unchanged) waits longer each time,
   * however many welcomes come in between: the welcome resets the back-off, and the same failing
   * message follows it on every connection.
   */
  function fail(error: unknown): void {
    failureStreak = failedAtSeq === lastSeq ? failureStreak + 1 : 1;
    failedAtSeq = lastSeq;
    attempt = Math.max(attempt, failureStreak - 1);
    if (failureStreak === 1) report(error);
    setStatus("error");
    dropConnection();
    scheduleReconnect();
  }

  function scheduleReconnect(): void {
    if (!running || cancelReconnect !== undefined) return;
    const delay = backoffDelay(attempt);
    attempt += 1;
    cancelReconnect = timers.after(delay, () => {
      cancelReconnect = undefined;
      void enqueue(connect);
    });
  }

  function send(message: ClientMessage): void {
    connection?.send(message);
  }

  function sendHello(): void {
    helloSeq = lastSeq;
    helloAnswered = false;
    send({ ...helloMessage(deviceId, lastSeq), schemaVersion: options.schemaVersion } as ClientMessage);
  }

  function connect(): void {
    if (!running || connection !== undefined) return;
    generation += 1;
    const kept = generation;
    setStatus("connecting");
    // Each socket event becomes a step that does nothing once this socket is no longer current.
    const whileCurrent = (step: () => Promise<void> | void) => {
      void enqueue(() => (kept === generation ? step() : undefined));
    };
    connection = transport.open({
      onOpen: () => whileCurrent(opened),
      onMessage: (value) => whileCurrent(() => handleMessage(value)),
      onBinary: (bytes) =>
        whileCurrent(() => {
          if (notesAttached) void notes.receive(bytes);
        }),
      onClose: () => whileCurrent(closed),
    });
  }

  function opened(): void {
    detachNotes();
    welcomed = false;
    caughtUp = false;
    changesBeforeWelcome = false;
    headSeq = undefined;
    inFlight = undefined;
    gapHelloSeq = undefined;
    setStatus("syncing");
    sendHello();
  }

  function closed(): void {
    detachNotes();
    connection = undefined;
    inFlight = undefined;
    generation += 1;
    setStatus("offline");
    scheduleReconnect();
  }

  function markCaughtUp(): void {
    if (headSeq !== undefined && lastSeq >= headSeq) {
      caughtUp = true;
      rewound = false;
    }
  }

  async function handleWelcome(message: WelcomeMessage): Promise<boolean> {
    if (message.afterSeq !== helloSeq) return false;
    const result = await db.transaction(async (tx) => {
      const stored = await readSyncValue(tx, "epoch");
      // Another window of this device already reset to this history: this engine's lastSeq counts
      // in the old one, so it takes the shared one and asks again from there.
      if (lastSeqEpoch !== undefined && stored !== lastSeqEpoch && stored === message.epoch) {
        return { lastSeq: await readLastSeq(tx), isReset: true };
      }
      return applyWelcome({ tx, message, lastSeq, ...resetContext });
    });
    lastSeq = result.lastSeq;
    lastSeqEpoch = message.epoch;
    if (result.isReset) {
      inFlight = undefined;
      rewound = true;
      sendHello();
      return false;
    }
    welcomed = true;
    helloAnswered = true;
    const attachedTo = connection;
    if (!notesAttached && attachedTo !== undefined) {
      notes.attach({
        sendControl: (control) => attachedTo.send(control),
        sendFrame: (frame) => attachedTo.sendBinary(frame),
      });
      notesAttached = true;
    }
    headSeq = message.headSeq;
    markCaughtUp();
    if (changesBeforeWelcome) {
      changesBeforeWelcome = false;
      sendHello();
    }
    return true;
  }

  async function handleChanges(message: ChangesMessage): Promise<boolean> {
    if (!welcomed) {
      changesBeforeWelcome = true;
      return false;
    }
    if (message.afterSeq > lastSeq) {
      askAgainAfterGap();
      return false;
    }
    const before = lastSeq;
    const skipped: SkippedChange[] = [...(message.unreadable ?? [])];
    lastSeq = await db.transaction((tx) => applyChanges({ tx, message, lastSeq, deviceId, now: now(), skipped }));
    if (lastSeq !== before) reportSkipped(skipped);
    markCaughtUp();
    return true;
  }

  /**
   * Asks once for what a gap left out. Later gaps while that hello is unanswered are covered by
   * its answer; a gap still there after the answer (the service keeps sending what never
   * arrives here) fails the step, so the retry goes through the back-off rather than a storm of
   * hellos each bringing the whole backlog again.
   */
  function askAgainAfterGap(): void {
    if (gapHelloSeq !== lastSeq) {
      gapHelloSeq = lastSeq;
      sendHello();
      return;
    }
    if (helloAnswered && helloSeq === lastSeq) throw new Error(`the service's changes after ${lastSeq} never arrive`);
  }

  function reportSkipped(skipped: readonly SkippedChange[]): void {
    if (skipped.length > 0) report(new SkippedChangesError(skipped));
  }

  async function handleAck(message: AckMessage): Promise<void> {
    const skipped: SkippedChange[] = [];
    const result = await db.transaction((tx) =>
      applyAck({ tx, message, lastSeq, deviceId, now: now(), canAdvance: !rewound, skipped }),
    );
    lastSeq = result.lastSeq;
    reportSkipped(skipped);
    settleInFlight(message.changeIds);
    if (result.isRewound) {
      rewound = true;
      sendHello();
    }
  }

  async function handleReject(message: RejectMessage): Promise<void> {
    const skipped: SkippedChange[] = [];
    lastSeq = await db.transaction((tx) => applyReject({ tx, message, lastSeq, deviceId, now: now(), skipped }));
    reportSkipped(skipped);
    settleInFlight(message.batches.flatMap((batch) => batch.changeIds));
    rewound = true;
    sendHello();
  }

  function settleInFlight(changeIds: readonly string[]): void {
    if (inFlight === undefined) return;
    for (const id of changeIds) inFlight.delete(id);
    if (inFlight.size === 0) inFlight = undefined;
  }

  async function handleMessage(value: unknown): Promise<void> {
    const parsed = parseServerMessage(value);
    if (!parsed.ok) return;
    const message = parsed.value;
    if (message.type === "revoked") {
      running = false;
      cancelReconnect?.();
      cancelReconnect = undefined;
      dropConnection();
      setStatus("offline");
      onRevoked();
      return;
    }
    attempt = 0;
    let thenPush = true;
    switch (message.type) {
      case "welcome":
        thenPush = await handleWelcome(message);
        break;
      case "changes":
        thenPush = await handleChanges(message);
        break;
      case "ack":
        await handleAck(message);
        break;
      case "reject":
        await handleReject(message);
        break;
      case "purge":
        await db.transaction((tx) => applyPurge(tx, message));
        break;
    }
    if (thenPush) await push();
  }

  async function push(): Promise<void> {
    if (connection === undefined || !welcomed || inFlight !== undefined) return;
    let window = await readPushWindow(db);
    while (window.unreadable.length > 0) {
      await discardUnreadable(db, window.unreadable);
      window = await readPushWindow(db);
    }
    if (window.changes.length === 0) {
      if (caughtUp) setStatus("idle");
      return;
    }
    inFlight = new Set(window.changes.map((change) => change.id));
    setStatus("syncing");
    send(pushMessage(window.changes));
  }

  async function settled(): Promise<void> {
    while (queuedSteps > 0) await chain;
  }

  return {
    async start() {
      [lastSeq, lastSeqEpoch] = await db.transaction(
        async (tx) => [await readLastSeq(tx), await readSyncValue(tx, "epoch")] as const,
      );
      running = true;
      await enqueue(connect);
    },
    async stop() {
      running = false;
      cancelReconnect?.();
      cancelReconnect = undefined;
      dropConnection();
      setStatus("offline");
      await settled();
    },
    async write(writes) {
      const changes = await writeLocal(db, writes, { deviceId, actor, now, newId });
      // A failing push is handled on the chain and never fails the write.
      if (changes.length > 0) await enqueue(push);
    },
    openNote: (noteId) => notes.open(noteId),
    status: () => status,
    onStatus(listener) {
      listeners.push(listener);
      return () => {
        const index = listeners.indexOf(listener);
        if (index >= 0) listeners.splice(index, 1);
      };
    },
    settled,
  };
}
