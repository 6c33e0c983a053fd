// The /sync socket: authenticates upgrades, answers hello, takes pushes, relays changes and note
// updates, and carries the test faults and client checks.
import type { IncomingMessage } from "node:http";
import type { Duplex } from "node:stream";
import { WebSocketServer, type RawData, type WebSocket } from "ws";
import type { AccountStore } from "../store/accounts.js";
import type { SyncStore } from "../store/syncStore.js";
import { matchesChange, matchesTarget, type Faults, type Target } from "../testing/faults.js";
import { RULES, type Observer } from "../testing/observer.js";
import { parseClientMessage, type Change, type RowRef, type ServerMessage } from "../wire/messages.js";
import { CHUNK_BYTES, decodeNoteFrame } from "../wire/noteFrames.js";
import { Connection } from "./connection.js";
import type { NoteHub } from "./noteHub.js";

const CATCH_UP_CHUNK = 500;
const MAX_PUSH_WITHOUT_ONE_BATCH = 500;
const MAX_MESSAGE_BYTES = 64 * 1024 * 1024;

export interface HubDeps {
  accounts: AccountStore;
  sync: SyncStore;
  notes: NoteHub;
  faults: Faults;
  observer: Observer;
  now: () => number;
  log: (line: string) => void;
}

export class SyncHub {
  private readonly server = new WebSocketServer({ noServer: true, maxPayload: MAX_MESSAGE_BYTES });
  private readonly connections = new Map<number, Connection>();
  /** Epoch last welcomed per device; a different current epoch means that welcome makes it reset. */
  private readonly deviceEpochs = new Map<string, string>();
  private nextId = 1;

  constructor(private readonly deps: HubDeps) {}

  handleUpgrade(request: IncomingMessage, socket: Duplex, head: Buffer): void {
    const url = new URL(request.url ?? "/", "http://service.invalid");
    if (url.pathname !== "/sync") return refuseUpgrade(socket, 404, "Not Found");
    const token = url.searchParams.get("access_token");
    const owner = token ? this.deps.accounts.accessTokenOwner(token, this.deps.now()) : undefined;
    const device = owner && this.deps.accounts.deviceById(owner.deviceId);
    if (!owner || !device || device.revokedAt !== null || device.userId !== owner.userId) {
      return refuseUpgrade(socket, 401, "Unauthorized");
    }
    const refusal = this.deps.faults.refuseUpgrades.take({ id: 0, userId: owner.userId, deviceId: owner.deviceId });
    if (refusal) return refuseUpgrade(socket, refusal.status, "Refused for a test");
    this.server.handleUpgrade(request, socket, head, (ws) => this.attach(ws, owner.userId, owner.deviceId));
  }

  private attach(ws: WebSocket, userId: string, deviceId: string): void {
    const connection = new Connection(this.nextId++, userId, deviceId, ws, this.deps.observer);
    this.connections.set(connection.id, connection);
    this.deps.observer.opened(connection.id, userId, deviceId);
    this.deps.accounts.touchDevice(deviceId, this.deps.now());
    this.deps.log(`sync connection ${connection.id} opened`);
    ws.on("message", (data: RawData, isBinary: boolean) => {
      const bytes = toBytes(data);
      connection.receive(() => {
        try {
          if (isBinary) this.onBinary(connection, bytes);
          else this.onText(connection, bytes);
        } catch (error) {
          // One connection's failure (say, its account was deleted meanwhile) must not stop the service.
          this.deps.log(`sync connection ${connection.id} failed: ${error instanceof Error ? error.message : String(error)}`);
          connection.closeAfterQueued(1011, "internal error");
        }
      });
    });
    ws.on("close", () => this.detach(connection));
    ws.on("error", () => ws.terminate());
  }

  private detach(connection: Connection): void {
    if (connection.closed) return;
    for (const noteId of connection.notes) this.deps.notes.unsubscribe(connection, noteId);
    connection.notes.clear();
    connection.dispose();
    this.connections.delete(connection.id);
    this.deps.observer.closed(connection.id);
    this.deps.log(`sync connection ${connection.id} closed`);
  }

  private onText(connection: Connection, bytes: Uint8Array): void {
    if (connection.closed || connection.closing) return;
    const text = Buffer.from(bytes).toString("utf8");
    let json: unknown;
    try {
      json = JSON.parse(text);
    } catch {
      this.deps.observer.receivedText(connection.id, text, undefined);
      this.deps.observer.violation(connection.id, RULES.invalidMessage, "text that is not JSON");
      return;
    }
    this.deps.observer.receivedText(connection.id, text, json);
    const parsed = parseClientMessage(json);
    if (!parsed.ok) {
      this.deps.observer.violation(connection.id, RULES.invalidMessage, parsed.error);
      return;
    }
    const message = parsed.value;
    switch (message.type) {
      case "hello":
        return this.onHello(connection, message.deviceId, message.lastSeq, message.schemaVersion);
      case "push":
        return this.onPush(connection, message.changes);
      case "note-open":
        connection.notes.add(message.id);
        this.deps.notes.subscribe(connection, message.id);
        return;
      case "note-close":
        connection.notes.delete(message.id);
        this.deps.notes.unsubscribe(connection, message.id);
        return;
    }
  }

  private onHello(connection: Connection, deviceId: string, lastSeq: number, schemaVersion: number): void {
    if (schemaVersion !== 1) {
      this.deps.observer.violation(connection.id, RULES.schemaVersion, `schemaVersion ${schemaVersion}`);
      connection.closeAfterQueued(1008, "unsupported schemaVersion");
      return;
    }
    if (deviceId !== connection.deviceId) {
      this.deps.observer.violation(connection.id, RULES.invalidMessage, "hello names another device than its token");
      connection.closeAfterQueued(1008, "device mismatch");
      return;
    }
    connection.helloSeq = lastSeq;
    const { epoch, headSeq } = this.deps.sync.epochAndHead(connection.userId);
    const chunks = this.deps.sync.logAfter(connection.userId, lastSeq, CATCH_UP_CHUNK);
    const earlyChanges = this.deps.faults.changesBeforeWelcome.take(connection) !== undefined;
    if (earlyChanges) {
      const early = chunks.length > 0 ? chunks : [{ afterSeq: lastSeq, seq: Math.max(lastSeq, headSeq), changes: [] }];
      for (const chunk of early) this.sendChanges(connection, chunk.afterSeq, chunk.seq, chunk.changes);
    }
    if (this.deps.faults.staleWelcome.take(connection) !== undefined) {
      connection.sendJson({ type: "welcome", epoch, headSeq, afterSeq: lastSeq + 1 } satisfies ServerMessage);
    }
    const knownEpoch = this.deviceEpochs.get(connection.deviceId);
    const resets = (knownEpoch !== undefined && knownEpoch !== epoch) || lastSeq > headSeq;
    connection.sendJson({ type: "welcome", epoch, headSeq, afterSeq: lastSeq } satisfies ServerMessage);
    this.deviceEpochs.set(connection.deviceId, epoch);
    if (resets) return;
    connection.welcomed = true;
    if (!earlyChanges) {
      for (const chunk of chunks) this.sendChanges(connection, chunk.afterSeq, chunk.seq, chunk.changes);
    }
    const purged = this.deps.sync.purgedSince(connection.userId, lastSeq);
    if (purged.length > 0) connection.sendJson(purgeMessage(purged));
  }

  private sendChanges(connection: Connection, afterSeq: number, seq: number, changes: Change[]): void {
    if (this.deps.faults.dropChanges.take(connection) !== undefined) return;
    connection.sendJson({ type: "changes", afterSeq, seq, changes } satisfies ServerMessage);
  }

  private onPush(connection: Connection, changes: Change[]): void {
    this.checkPush(connection, changes);
    for (const change of changes) connection.inFlight.add(change.id);
    if (this.deps.faults.isStalled(connection)) {
      connection.stalledPushes.push(changes);
      return;
    }
    this.answerPush(connection, changes);
  }

  private checkPush(connection: Connection, changes: Change[]): void {
    const { observer } = this.deps;
    if (!connection.welcomed) observer.violation(connection.id, RULES.pushBeforeWelcome, "push before an accepted welcome");
    if (connection.inFlight.size > 0) {
      observer.violation(connection.id, RULES.pushInFlight, `${connection.inFlight.size} changes still unanswered`);
    }
    const batchIds = [...new Set(changes.map((change) => change.batchId))];
    if (changes.length > MAX_PUSH_WITHOUT_ONE_BATCH && batchIds.length > 1) {
      observer.violation(connection.id, RULES.pushSize, `${changes.length} changes in ${batchIds.length} batches`);
    }
    for (const batchId of batchIds) {
      if (connection.pushedBatches.has(batchId)) {
        observer.violation(connection.id, RULES.batchSplit, `batch ${batchId} came again in a later push`);
      }
    }
    for (const batchId of batchIds) connection.pushedBatches.add(batchId);
  }

  private answerPush(connection: Connection, changes: Change[]): void {
    const { faults } = this.deps;
    const outcome = this.deps.sync.applyPush(connection.userId, connection.deviceId, changes, {
      rejectReason: (batch) => {
        const rule = faults.rejectBatches.take(connection, (candidate) => batch.some((change) => matchesChange(candidate, change)));
        return rule ? rule.reason ?? "rejected by a test rule" : undefined;
      },
      adjust: (change) => {
        const rule = faults.adjustAcks.take(connection, (candidate) => matchesChange(candidate, change));
        return rule ? { value: rule.value, hlc: rule.hlc ?? clockAfter(change.hlc) } : undefined;
      },
    });
    if (outcome.ackedIds.length > 0) {
      connection.sendJson({
        type: "ack", changeIds: outcome.ackedIds, adjusted: outcome.adjusted, afterSeq: outcome.afterSeq, seq: outcome.seq,
      } satisfies ServerMessage);
    }
    if (outcome.rejected.length > 0) {
      connection.sendJson({ type: "reject", batches: outcome.rejected, current: outcome.current, seq: outcome.seq } satisfies ServerMessage);
    }
    for (const change of changes) connection.inFlight.delete(change.id);
    if (outcome.logged.length === 0) return;
    for (const other of this.connections.values()) {
      if (other !== connection && other.userId === connection.userId && other.welcomed) {
        this.sendChanges(other, outcome.afterSeq, outcome.seq, outcome.logged);
      }
    }
  }

  private onBinary(connection: Connection, bytes: Uint8Array): void {
    if (connection.closed || connection.closing) return;
    this.deps.observer.receivedBinary(connection.id, bytes);
    const frame = decodeNoteFrame(bytes);
    if (frame && frame.payload.length > CHUNK_BYTES) {
      this.deps.observer.violation(connection.id, RULES.framePayload, `frame payload of ${frame.payload.length} bytes`);
    }
    const result = connection.assembler.push(bytes);
    if (result.status === "invalid") {
      this.deps.observer.violation(connection.id, RULES.invalidMessage, result.reason);
      return;
    }
    if (result.status === "partial") return;
    if (!connection.notes.has(result.noteId)) {
      this.deps.observer.violation(connection.id, RULES.invalidMessage, "note frame for a note that is not open");
      return;
    }
    if (this.deps.notes.receive(connection, result.noteId, result.payload) === "invalid") {
      this.deps.observer.violation(connection.id, RULES.invalidMessage, "unreadable note sync message");
    }
  }

  // Operations used by the HTTP API and by tests.

  connectionsOf(target?: Target): Connection[] {
    return [...this.connections.values()].filter((connection) => matchesTarget(target, connection));
  }

  /** Tells the device's sockets it was removed, then closes them. */
  revokeDevice(deviceId: string): void {
    for (const connection of this.connectionsOf({ deviceId })) {
      connection.sendJson({ type: "revoked" } satisfies ServerMessage);
      connection.closeAfterQueued(4001, "revoked");
    }
  }

  closeUser(userId: string, code = 1012, reason = "service state changed"): void {
    for (const connection of this.connectionsOf({ userId })) connection.closeAfterQueued(code, reason);
  }

  purgeRows(userId: string, rows: RowRef[]): void {
    this.deps.sync.purgeRows(userId, rows);
    for (const connection of this.connectionsOf({ userId })) connection.sendJson(purgeMessage(rows));
  }

  resetEpoch(userId: string, keepCells: boolean): string {
    const epoch = this.deps.sync.resetEpoch(userId, keepCells);
    // Close first: once closing, a socket handles nothing more, so no note frame already on its
    // way in can meet a document the reset forgot.
    this.closeUser(userId);
    if (!keepCells) this.deps.notes.forgetUser(userId);
    return epoch;
  }

  /** Logs changes without checking them and relays them like a push from another device. */
  relayUnchecked(userId: string, changes: readonly Record<string, unknown>[]): { seq: number } {
    const chunk = this.deps.sync.appendUnchecked(userId, changes);
    for (const connection of this.connectionsOf({ userId })) {
      if (connection.welcomed) this.sendChanges(connection, chunk.afterSeq, chunk.seq, chunk.changes);
    }
    return { seq: chunk.seq };
  }

  truncateHead(userId: string, headSeq: number): void {
    this.deps.sync.truncateHead(userId, headSeq);
    this.closeUser(userId);
  }

  dropConnections(target: Target | undefined, mode: "clean" | "abrupt"): number {
    const connections = this.connectionsOf(target);
    for (const connection of connections) {
      if (mode === "clean") connection.closeAfterQueued(1001, "going away");
      else connection.terminate();
    }
    return connections.length;
  }

  /** Answers every push held while pushes were stalled, in the order they came. */
  releaseStalledPushes(): void {
    for (const connection of this.connections.values()) {
      for (const changes of connection.stalledPushes.splice(0)) this.answerPush(connection, changes);
    }
  }

  closeAll(): void {
    for (const connection of this.connections.values()) connection.terminate();
    this.server.close();
  }
}

function purgeMessage(rows: RowRef[]): ServerMessage {
  return { type: "purge", rows: rows.map((row) => ({ table: row.table, id: row.rowId })) };
}

function toBytes(data: RawData): Uint8Array {
  if (Array.isArray(data)) return new Uint8Array(Buffer.concat(data));
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
}

function refuseUpgrade(socket: Duplex, status: number, text: string): void {
  socket.end(`HTTP/1.1 ${status} ${text}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
  socket.destroy();
}

/**
 * A clock just after `hlc`, in the service's own name: a rewritten value must not share its clock
 * with the value the device pushed, or a retried or re-offered push could never be settled.
 */
export function clockAfter(hlc: string): string {
  const match = /^([0-9a-f]{12})-([0-9a-f]{4})-/.exec(hlc);
  if (!match) return hlc;
  let wall = parseInt(match[1]!, 16);
  let counter = parseInt(match[2]!, 16) + 1;
  if (counter > 0xffff) {
    wall += 1;
    counter = 0;
  }
  if (wall > 0xffff_ffff_ffff) return hlc;
  return `${wall.toString(16).padStart(12, "0")}-${counter.toString(16).padStart(4, "0")}-service`;
}
