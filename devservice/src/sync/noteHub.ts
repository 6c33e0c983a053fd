// The service's copy of each open note document: answers sync steps, stores updates and relays
// them to the note's other subscribers, never back to where they came from.
import * as Y from "yjs";
import * as decoding from "lib0/decoding";
import * as encoding from "lib0/encoding";
import * as syncProtocol from "y-protocols/sync";
import type { NoteStore } from "../store/noteStore.js";
import { splitNoteFrames } from "../wire/noteFrames.js";

/** Where updates go: connections in production, anything with an id and a frame sink in tests. */
export interface NoteSubscriber {
  readonly userId: string;
  sendBinary(bytes: Uint8Array): void;
}

interface OpenNote {
  doc: Y.Doc;
  subscribers: Set<NoteSubscriber>;
}

const COMPACT_AT = 200;

export type NoteReceipt = "applied" | "answered" | "invalid";

/**
 * Whether the structs an update declares are all there in its bytes. Yjs makes room for each
 * group's declared struct count before reading any struct, so a few bytes claiming millions would
 * cost memory and time out of all proportion; its lazy reader walks the same counts one struct at
 * a time, keeps none of them, and fails at the first that is missing.
 */
export function isWellFormedUpdate(update: Uint8Array): boolean {
  try {
    Y.parseUpdateMeta(update);
    return true;
  } catch {
    return false;
  }
}

export class NoteHub {
  private readonly open = new Map<string, OpenNote>();

  constructor(private readonly store: NoteStore) {}

  private key(userId: string, noteId: string): string {
    return `${userId}\u0000${noteId}`;
  }

  private load(userId: string, noteId: string): OpenNote {
    const key = this.key(userId, noteId);
    const existing = this.open.get(key);
    if (existing) return existing;
    const doc = new Y.Doc({ gc: true });
    const stored = this.store.updates(userId, noteId);
    for (const update of stored) {
      try {
        Y.applyUpdate(doc, update);
      } catch {
        // An update that cannot be applied was refused on the way in; skip it rather than lose the note.
      }
    }
    if (stored.length >= COMPACT_AT) this.store.replaceAll(userId, noteId, Y.encodeStateAsUpdate(doc));
    const note: OpenNote = { doc, subscribers: new Set() };
    doc.on("update", (update: Uint8Array, origin: unknown) => {
      this.store.append(userId, noteId, update);
      const message = encoding.encode((encoder) => syncProtocol.writeUpdate(encoder, update));
      for (const subscriber of note.subscribers) {
        if (subscriber !== origin) this.sendMessage(subscriber, noteId, message);
      }
    });
    this.open.set(key, note);
    return note;
  }

  subscribe(subscriber: NoteSubscriber, noteId: string): void {
    this.load(subscriber.userId, noteId).subscribers.add(subscriber);
  }

  unsubscribe(subscriber: NoteSubscriber, noteId: string): void {
    const key = this.key(subscriber.userId, noteId);
    const note = this.open.get(key);
    if (!note) return;
    note.subscribers.delete(subscriber);
    if (note.subscribers.size === 0) {
      note.doc.destroy();
      this.open.delete(key);
    }
  }

  /** Drops every document of a user held in memory (its stored updates are the truth). */
  forgetUser(userId: string): void {
    for (const [key, note] of this.open) {
      if (key.startsWith(`${userId}\u0000`)) {
        note.doc.destroy();
        this.open.delete(key);
      }
    }
  }

  /**
   * Handles one sync message of a subscriber. A sync step 1 is answered with the service's
   * step 2 and then its own step 1, so the client sends back what only it holds.
   */
  receive(subscriber: NoteSubscriber, noteId: string, payload: Uint8Array): NoteReceipt {
    const note = this.open.get(this.key(subscriber.userId, noteId));
    if (!note || !note.subscribers.has(subscriber)) return "invalid";
    let type: number;
    let body: Uint8Array;
    try {
      const decoder = decoding.createDecoder(payload);
      type = decoding.readVarUint(decoder);
      body = decoding.readVarUint8Array(decoder);
    } catch {
      return "invalid";
    }
    if (type === syncProtocol.messageYjsSyncStep1) {
      try {
        Y.decodeStateVector(body);
      } catch {
        return "invalid";
      }
      const step2 = encoding.encode((encoder) => syncProtocol.writeSyncStep2(encoder, note.doc, body));
      const step1 = encoding.encode((encoder) => syncProtocol.writeSyncStep1(encoder, note.doc));
      this.sendMessage(subscriber, noteId, step2);
      this.sendMessage(subscriber, noteId, step1);
      return "answered";
    }
    if (type === syncProtocol.messageYjsSyncStep2 || type === syncProtocol.messageYjsUpdate) {
      if (!isWellFormedUpdate(body)) return "invalid";
      try {
        Y.applyUpdate(note.doc, body, subscriber);
      } catch {
        return "invalid";
      }
      return "applied";
    }
    return "invalid";
  }

  private sendMessage(subscriber: NoteSubscriber, noteId: string, message: Uint8Array): void {
    for (const frame of splitNoteFrames(noteId, message)) subscriber.sendBinary(frame);
  }

  openCount(): number {
    return this.open.size;
  }
}
