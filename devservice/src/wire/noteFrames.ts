// Binary note frames: [kind][id length][id UTF-8][payload]. Large payloads travel as
// chunk frames of CHUNK_BYTES followed by one last frame.
import { isValidNoteId } from "./messages.js";

export const FRAME_WHOLE = 1;
export const FRAME_CHUNK = 2;
export const FRAME_LAST = 3;
export const CHUNK_BYTES = 32768;
export const REASSEMBLY_LIMIT = 32 * 1024 * 1024;

export type FrameKind = typeof FRAME_WHOLE | typeof FRAME_CHUNK | typeof FRAME_LAST;

export interface NoteFrame {
  kind: FrameKind;
  noteId: string;
  payload: Uint8Array;
}

const utf8 = new TextDecoder("utf-8", { fatal: false });
const utf8Encoder = new TextEncoder();

export function encodeNoteFrame(frame: NoteFrame): Uint8Array {
  const id = utf8Encoder.encode(frame.noteId);
  if (id.length > 255) throw new Error("note id too long for a frame");
  const bytes = new Uint8Array(2 + id.length + frame.payload.length);
  bytes[0] = frame.kind;
  bytes[1] = id.length;
  bytes.set(id, 2);
  bytes.set(frame.payload, 2 + id.length);
  return bytes;
}

export function decodeNoteFrame(bytes: Uint8Array): NoteFrame | undefined {
  if (bytes.length < 2) return undefined;
  const kind = bytes[0];
  if (kind !== FRAME_WHOLE && kind !== FRAME_CHUNK && kind !== FRAME_LAST) return undefined;
  const idLength = bytes[1] ?? 0;
  if (bytes.length < 2 + idLength) return undefined;
  const noteId = utf8.decode(bytes.subarray(2, 2 + idLength));
  if (!isValidNoteId(noteId)) return undefined;
  return { kind, noteId, payload: bytes.subarray(2 + idLength) };
}

export function splitNoteFrames(noteId: string, payload: Uint8Array, chunkBytes = CHUNK_BYTES): Uint8Array[] {
  if (payload.length <= chunkBytes) return [encodeNoteFrame({ kind: FRAME_WHOLE, noteId, payload })];
  const frames: Uint8Array[] = [];
  for (let start = 0; start < payload.length; start += chunkBytes) {
    const end = Math.min(start + chunkBytes, payload.length);
    const kind = end === payload.length ? FRAME_LAST : FRAME_CHUNK;
    frames.push(encodeNoteFrame({ kind, noteId, payload: payload.subarray(start, end) }));
  }
  return frames;
}

export type AssemblyResult =
  | { status: "invalid"; reason: string }
  | { status: "partial" }
  | { status: "message"; noteId: string; payload: Uint8Array };

/**
 * Joins chunked frames per note id. Unlike a client, the service also refuses any single
 * frame whose payload is larger than one chunk: no well-behaved sender makes one.
 */
export function createFrameAssembler(limit = REASSEMBLY_LIMIT, maxFramePayload = CHUNK_BYTES) {
  const partial = new Map<string, { parts: Uint8Array[]; size: number }>();
  return {
    push(bytes: Uint8Array): AssemblyResult {
      const frame = decodeNoteFrame(bytes);
      if (!frame) return { status: "invalid", reason: "undecodable frame" };
      if (frame.payload.length > maxFramePayload) {
        partial.delete(frame.noteId);
        return { status: "invalid", reason: "frame payload too large" };
      }
      if (frame.kind === FRAME_WHOLE) {
        partial.delete(frame.noteId);
        return { status: "message", noteId: frame.noteId, payload: frame.payload };
      }
      const current = partial.get(frame.noteId) ?? { parts: [], size: 0 };
      current.parts.push(frame.payload.slice());
      current.size += frame.payload.length;
      if (current.size > limit) {
        partial.delete(frame.noteId);
        return { status: "invalid", reason: "message over the reassembly limit" };
      }
      if (frame.kind === FRAME_CHUNK) {
        partial.set(frame.noteId, current);
        return { status: "partial" };
      }
      partial.delete(frame.noteId);
      const joined = new Uint8Array(current.size);
      let offset = 0;
      for (const part of current.parts) {
        joined.set(part, offset);
        offset += part.length;
      }
      return { status: "message", noteId: frame.noteId, payload: joined };
    },
    reset(): void {
      partial.clear();
    },
  };
}
