// One welcomed-or-not sync socket: its identity, protocol state, and an outgoing pipeline that
// tests can delay or pause without reordering what is sent.
import type WebSocket from "ws";
import { createFrameAssembler } from "../wire/noteFrames.js";
import type { Change } from "../wire/messages.js";
import type { Observer } from "../testing/observer.js";

type Outgoing =
  | { kind: "text"; data: string; due: number }
  | { kind: "binary"; data: Uint8Array; due: number }
  | { kind: "close"; code: number; reason: string; due: number };

export class Connection {
  /** lastSeq of the latest hello, or undefined before the first. */
  helloSeq: number | undefined;
  /** A welcome that the client accepts was sent; relays go only to such connections. */
  welcomed = false;
  /** Change ids of the push not yet answered. */
  inFlight = new Set<string>();
  readonly pushedBatches = new Set<string>();
  readonly notes = new Set<string>();
  readonly assembler = createFrameAssembler();
  readonly stalledPushes: Change[][] = [];
  closed = false;
  /** Set once the service has decided to close: what still arrives was sent on a state it left. */
  closing = false;

  private delayMs = 0;
  private paused = false;
  private readonly outgoing: Outgoing[] = [];
  private readonly heldIncoming: (() => void)[] = [];
  private timer: NodeJS.Timeout | undefined;

  constructor(
    readonly id: number,
    readonly userId: string,
    readonly deviceId: string,
    private readonly socket: WebSocket,
    private readonly observer: Observer,
  ) {}

  sendJson(message: unknown): void {
    if (this.closed) return;
    this.observer.sentJson(this.id, message);
    this.enqueue({ kind: "text", data: JSON.stringify(message), due: Date.now() + this.delayMs });
  }

  sendBinary(bytes: Uint8Array): void {
    if (this.closed) return;
    this.observer.sentBinary(this.id, bytes);
    this.enqueue({ kind: "binary", data: bytes, due: Date.now() + this.delayMs });
  }

  /** Sends text exactly as given, valid JSON or not. */
  sendRawText(text: string): void {
    if (this.closed) return;
    this.enqueue({ kind: "text", data: text, due: Date.now() + this.delayMs });
  }

  /** Closes after everything queued before it has gone out. */
  closeAfterQueued(code: number, reason: string): void {
    if (this.closed) return;
    this.closing = true;
    this.enqueue({ kind: "close", code, reason, due: Date.now() + this.delayMs });
  }

  /** Cuts the connection at once, without a close handshake. */
  terminate(): void {
    this.outgoing.length = 0;
    this.socket.terminate();
  }

  setDelay(milliseconds: number): void {
    this.delayMs = Math.max(0, milliseconds);
  }

  /** While paused nothing is sent and nothing received is handled; both resume in order. */
  pause(): void {
    this.paused = true;
  }

  resume(): void {
    this.paused = false;
    const held = this.heldIncoming.splice(0);
    for (const handle of held) handle();
    this.flush();
  }

  /** Runs the handler now, or later in arrival order while the connection is paused. */
  receive(handle: () => void): void {
    if (this.paused || this.heldIncoming.length > 0) this.heldIncoming.push(handle);
    else handle();
  }

  private enqueue(item: Outgoing): void {
    this.outgoing.push(item);
    this.flush();
  }

  private flush(): void {
    if (this.timer) return;
    while (!this.paused && this.outgoing.length > 0) {
      const next = this.outgoing[0]!;
      const wait = next.due - Date.now();
      if (wait > 0) {
        this.timer = setTimeout(() => {
          this.timer = undefined;
          this.flush();
        }, wait);
        return;
      }
      this.outgoing.shift();
      if (this.socket.readyState !== this.socket.OPEN) continue;
      if (next.kind === "close") this.socket.close(next.code, next.reason);
      else this.socket.send(next.data, { binary: next.kind === "binary" });
    }
  }

  dispose(): void {
    this.closed = true;
    if (this.timer) clearTimeout(this.timer);
    this.timer = undefined;
    this.outgoing.length = 0;
    this.heldIncoming.length = 0;
  }
}
