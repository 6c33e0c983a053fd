import { describe, expect, it } from "vitest";
import {
  createFrameAssembler,
  createFrameQueue,
  decodeNoteFrame,
  encodeNoteFrame,
  splitNoteFrames,
  type AssemblyResult,
} from "./noteFrames";

const noteId = "0190a1b2-c3d4-7e5f-8a6b-9c0d1e2f3a4b";
const bytes = (length: number, fill = 7) => new Uint8Array(length).fill(fill);
const frame = (kind: "whole" | "chunk" | "last", payload: Uint8Array, id = noteId) =>
  encodeNoteFrame({ kind, noteId: id, payload });

describe("note frames", () => {
  it.each([
    [32768, [["whole", 32768]]],
    [
      32769,
      [
        ["chunk", 32768],
        ["last", 1],
      ],
    ],
    [
      65536,
      [
        ["chunk", 32768],
        ["last", 32768],
      ],
    ],
    [0, [["whole", 0]]],
  ])("a payload of %i bytes splits into %j", (length, expected) => {
    const frames = splitNoteFrames({ noteId, payload: bytes(length) }).map((encoded) => decodeNoteFrame(encoded)!);
    expect(frames.map((decoded) => [decoded.kind, decoded.payload.length])).toEqual(expected);
  });

  it("lays out kind, id length, id and payload", () => {
    const encoded = frame("last", new Uint8Array([9, 8]));
    expect(noteId).toHaveLength(36);
    expect(encoded.length).toBe(38 + 2);
    expect([encoded[0], encoded[1]]).toEqual([3, 36]);
    expect(decodeNoteFrame(encoded)).toEqual({ kind: "last", noteId, payload: new Uint8Array([9, 8]) });
  });

  const withId = (id: string, kind = 1) => {
    const idBytes = new TextEncoder().encode(id);
    return new Uint8Array([kind, idBytes.length, ...idBytes, 1, 2]);
  };
  it.each([
    ["shorter than two bytes", new Uint8Array([1])],
    ["length byte past the end", new Uint8Array([1, 40, 65, 66])],
    ["kind byte 4", withId("note", 4)],
    ["kind byte 0", withId("note", 0)],
    ["empty id", withId("")],
    ["id of 129 characters", new Uint8Array([1, 129, ...bytes(129, 65)])],
    ["id with a blank", withId("a b")],
    ["id that is not UTF-8", new Uint8Array([1, 2, 0xff, 0xfe, 5])],
  ])("a frame with %s does not decode", (_, encoded) => {
    expect(decodeNoteFrame(encoded)).toBeUndefined();
  });

  it("refuses to encode an id the other side could not decode", () => {
    expect(() => frame("whole", bytes(1), "x".repeat(129))).toThrow(/invalid note id/);
  });
});

describe("frame assembler", () => {
  const message = (payload: Uint8Array, id = noteId): AssemblyResult => ({ status: "message", noteId: id, payload });

  it("joins chunks per note, even when notes interleave", () => {
    const assembler = createFrameAssembler();
    expect(assembler.push(frame("chunk", bytes(2, 1)))).toEqual({ status: "partial" });
    expect(assembler.push(frame("chunk", bytes(1, 5), "other"))).toEqual({ status: "partial" });
    expect(assembler.push(frame("last", bytes(1, 2)))).toEqual(message(new Uint8Array([1, 1, 2])));
    expect(assembler.push(frame("last", bytes(1, 6), "other"))).toEqual(message(new Uint8Array([5, 6]), "other"));
    expect(assembler.push(frame("last", bytes(1, 3)))).toEqual(message(new Uint8Array([3])));
  });

  it("a whole frame between chunks delivers itself and discards the earlier chunk", () => {
    const assembler = createFrameAssembler();
    assembler.push(frame("chunk", bytes(2, 1)));
    expect(assembler.push(frame("whole", bytes(1, 9)))).toEqual(message(new Uint8Array([9])));
    expect(assembler.push(frame("last", bytes(1, 3)))).toEqual(message(new Uint8Array([3])));
  });

  it("drops a note's partial message past the per-note limit and starts afresh", () => {
    const assembler = createFrameAssembler({ limit: 10, totalLimit: 1000 });
    expect(assembler.push(frame("chunk", bytes(6, 1))).status).toBe("partial");
    expect(assembler.push(frame("chunk", bytes(5, 1))).status).toBe("invalid");
    expect(assembler.push(frame("last", bytes(4, 2)))).toEqual(message(bytes(4, 2)));
  });

  it("bounds what all notes' partial messages hold together", () => {
    // Each partial message also costs a fixed amount, so empty chunks for many ids are bounded too.
    const assembler = createFrameAssembler({ limit: 1 << 20, totalLimit: 4096 });
    const results = Array.from({ length: 40 }, (_, index) => assembler.push(frame("chunk", bytes(0), `n${index}`)));
    expect(results.filter((result) => result.status === "invalid").length).toBeGreaterThan(20);
    assembler.reset();
    expect(assembler.push(frame("chunk", bytes(3000), "a")).status).toBe("partial");
    expect(assembler.push(frame("chunk", bytes(3000), "b")).status).toBe("invalid");
    expect(assembler.push(frame("last", bytes(1), "a"))).toEqual(message(new Uint8Array([...bytes(3000), 7]), "a"));
    expect(assembler.push(frame("chunk", bytes(3000), "b")).status).toBe("partial");
  });

  it("by default a note holds 32 MiB and all notes together 33 MiB", () => {
    const assembler = createFrameAssembler();
    const mebibyte = bytes(1 << 20);
    for (let index = 0; index < 32; index += 1) expect(assembler.push(frame("chunk", mebibyte)).status).toBe("partial");
    expect(assembler.push(frame("last", bytes(1))).status).toBe("invalid");
    for (let index = 0; index < 32; index += 1) assembler.push(frame("chunk", mebibyte, "a"));
    expect(assembler.push(frame("chunk", bytes(1000), "b")).status).toBe("partial");
    expect(assembler.push(frame("chunk", mebibyte, "c")).status).toBe("invalid");
  });
});

describe("frame queue", () => {
  it("keeps a split message's frames together, yielding a turn after each chunk frame only", async () => {
    const log: string[] = [];
    let turns = 0;
    const queue = createFrameQueue({
      sendFrame: (encoded) => log.push(`${decodeNoteFrame(encoded)!.noteId}:${decodeNoteFrame(encoded)!.kind}`),
      yieldTurn: async () => {
        turns += 1;
        await new Promise((resolve) => setTimeout(resolve, 0));
      },
      chunkBytes: 4,
    });
    queue.enqueue("a", bytes(10));
    queue.enqueue("b", bytes(2));
    queue.enqueue("c", bytes(3));
    expect(log).toEqual(["a:chunk"]);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(log).toEqual(["a:chunk", "a:chunk", "a:last", "b:whole", "c:whole"]);
    expect(turns).toBe(3);
  });

  it("clear drops frames not yet sent", async () => {
    const sent: string[] = [];
    const queue = createFrameQueue({
      sendFrame: (encoded) => sent.push(decodeNoteFrame(encoded)!.kind),
      yieldTurn: () => new Promise((resolve) => setTimeout(resolve, 0)),
      chunkBytes: 4,
    });
    queue.enqueue("a", bytes(12));
    queue.clear();
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(sent).toEqual(["chunk"]);
  });
});
