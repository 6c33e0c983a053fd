// Binary note frames of the sync socket: one frame names its note and carries a whole sync message
// or a part of one. Large messages are cut into chunks so a big document never holds the socket.

export type NoteFrameKind = "whole" | "chunk" | "last";

export interface NoteFrame {
  kind: NoteFrameKind;
  noteId: string;
  payload: Uint8Array;
}

export const noteChunkBytes = 32768;
export const noteReassemblyLimit = 33554432;
/** All partial messages together: one message at the per-note cap, with room for a few small ones. */
export const noteReassemblyTotalLimit = noteReassemblyLimit + 1048576;

const kindByte: Record<NoteFrameKind, number> = { whole: 1, chunk: 2, last: 3 };
const kindOfByte: ReadonlyArray<NoteFrameKind | undefined> = [undefined, "whole", "chunk", "last"];

const noteIdPattern = /^[A-Za-z0-9_-]{1,128}$/;

export function isValidNoteId(value: unknown): value is string {
  return typeof value === "string" && noteIdPattern.test(value);
}

const encoder = new TextEncoder();
const decoder = new TextDecoder("utf-8", { fatal: false });

export function encodeNoteFrame({ kind, noteId, payload }: NoteFrame): Uint8Array {
  // A valid id is ASCII of at most 128 bytes, so its length always fits the one length byte.
  if (!isValidNoteId(noteId)) throw new Error(`invalid note id: ${JSON.stringify(noteId)}`);
  const id = encoder.encode(noteId);
  const frame = new Uint8Array(2 + id.length + payload.length);
  frame[0] = kindByte[kind];
  frame[1] = id.length;
  frame.set(id, 2);
  frame.set(payload, 2 + id.length);
  return frame;
}

export function decodeNoteFrame(bytes: Uint8Array): NoteFrame | undefined {
  if (bytes.length < 2) return undefined;
  const kind = kindOfByte[bytes[0]!];
  const idLength = bytes[1]!;
  if (kind === undefined || bytes.length < 2 + idLength) return undefined;
  const noteId = decoder.decode(bytes.subarray(2, 2 + idLength));
  if (!isValidNoteId(noteId)) return undefined;
  return { kind, noteId, payload: bytes.subarray(2 + idLength) };
}

/** The frames of one message, in the order they must travel. */
export function splitNoteFrames({
  noteId,
  payload,
  chunkBytes = noteChunkBytes,
}: {
  noteId: string;
  payload: Uint8Array;
  chunkBytes?: number;
}): Uint8Array[] {
  if (payload.length <= chunkBytes) return [encodeNoteFrame({ kind: "whole", noteId, payload })];
  const frames: Uint8Array[] = [];
  for (let start = 0; start < payload.length; start += chunkBytes) {
    const end = Math.min(start + chunkBytes, payload.length);
    const kind = end === payload.length ? "last" : "chunk";
    frames.push(encodeNoteFrame({ kind, noteId, payload: payload.subarray(start, end) }));
  }
  return frames;
}

export type AssemblyResult =
  { status: "invalid" } | { status: "partial" } | { status: "message"; noteId: string; payload: Uint8Array };

export interface FrameAssembler {
  push(bytes: Uint8Array): AssemblyResult;
  reset(): void;
}

// What one partial message costs beyond its bytes, so a flood of empty chunks for many ids is bounded too.
const partialEntryCost = 256;

interface Partial {
  parts: Uint8Array[];
  bytes: number;
}

/**
 * Joins chunked messages, each note's on its own. `limit` caps one note's message; `totalLimit` caps
 * what all partial messages hold together, so many notes cannot each grow to the per-note cap.
 */
export function createFrameAssembler({
  limit = noteReassemblyLimit,
  totalLimit = noteReassemblyTotalLimit,
}: { limit?: number; totalLimit?: number } = {}): FrameAssembler {
  const partials = new Map<string, Partial>();
  let held = 0;

  function drop(noteId: string): void {
    const partial = partials.get(noteId);
    if (partial === undefined) return;
    held -= partial.bytes + partialEntryCost;
    partials.delete(noteId);
  }

  return {
    push(bytes) {
      const frame = decodeNoteFrame(bytes);
      if (frame === undefined) return { status: "invalid" };
      const { kind, noteId, payload } = frame;
      if (kind === "whole") {
        drop(noteId);
        return { status: "message", noteId, payload: payload.slice() };
      }
      let partial = partials.get(noteId);
      if (partial === undefined) {
        partial = { parts: [], bytes: 0 };
        partials.set(noteId, partial);
        held += partialEntryCost;
      }
      if (partial.bytes + payload.length > limit || held + payload.length > totalLimit) {
        drop(noteId);
        return { status: "invalid" };
      }
      partial.parts.push(payload.slice());
      partial.bytes += payload.length;
      held += payload.length;
      if (kind === "chunk") return { status: "partial" };
      const joined = new Uint8Array(partial.bytes);
      let offset = 0;
      for (const part of partial.parts) {
        joined.set(part, offset);
        offset += part.length;
      }
      drop(noteId);
      return { status: "message", noteId, payload: joined };
    },
    reset() {
      partials.clear();
      held = 0;
    },
  };
}

export interface FrameQueue {
  enqueue(noteId: string, payload: Uint8Array): void;
  clear(): void;
}

/**
 * Sends frames in order; after each frame of a split message it waits a turn, so the frames of one
 * message stay contiguous on the wire without holding the event loop.
 */
export function createFrameQueue({
  sendFrame,
  yieldTurn,
  chunkBytes = noteChunkBytes,
}: {
  sendFrame: (frame: Uint8Array) => void;
  yieldTurn: () => Promise<void>;
  chunkBytes?: number;
}): FrameQueue {
  let waiting: { frame: Uint8Array; isChunk: boolean }[] = [];
  let sending = false;

  async function sendAll(): Promise<void> {
    sending = true;
    try {
      while (waiting.length > 0) {
        const next = waiting.shift()!;
        sendFrame(next.frame);
        if (next.isChunk) await yieldTurn();
      }
    } finally {
      sending = false;
    }
  }

  return {
    enqueue(noteId, payload) {
      const frames = splitNoteFrames({ noteId, payload, chunkBytes });
      const isChunk = frames.length > 1;
      for (const frame of frames) waiting.push({ frame, isChunk });
      if (!sending) void sendAll().catch(() => {});
    },
    clear() {
      waiting = [];
    },
  };
}
