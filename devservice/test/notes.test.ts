import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { after, before, describe, test } from "node:test";
import * as decoding from "lib0/decoding";
import * as encoding from "lib0/encoding";
import * as syncProtocol from "y-protocols/sync";
import * as Y from "yjs";
import type { DevService } from "../src/service.js";
import {
  createFrameAssembler, decodeNoteFrame, encodeNoteFrame, FRAME_CHUNK, FRAME_LAST, FRAME_WHOLE, splitNoteFrames,
} from "../src/wire/noteFrames.js";
import { ScriptedClient, signIn, startTestService, type Session } from "./helpers.js";

const NOTE = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

function bytesOf(length: number, fill = 7): Uint8Array {
  return new Uint8Array(length).fill(fill);
}

describe("note frame codec", () => {
  test("splits at 32768 payload bytes into chunk frames and one last frame", () => {
    const cases: [number, [number, number][]][] = [
      [0, [[FRAME_WHOLE, 0]]],
      [32768, [[FRAME_WHOLE, 32768]]],
      [32769, [[FRAME_CHUNK, 32768], [FRAME_LAST, 1]]],
      [65536, [[FRAME_CHUNK, 32768], [FRAME_LAST, 32768]]],
    ];
    for (const [size, expected] of cases) {
      const frames = splitNoteFrames(NOTE, bytesOf(size));
      assert.deepEqual(frames.map((frame) => [frame[0], frame.length - 2 - NOTE.length]), expected, `payload ${size}`);
    }
    assert.equal(encodeNoteFrame({ kind: FRAME_WHOLE, noteId: NOTE, payload: new Uint8Array() }).length, 38);
  });

  test("refuses frames that are short, of unknown kind, or carry an invalid note id", () => {
    const valid = encodeNoteFrame({ kind: FRAME_WHOLE, noteId: "abc", payload: bytesOf(3) });
    assert.deepEqual(decodeNoteFrame(valid)?.noteId, "abc");
    const invalid: [string, Uint8Array][] = [
      ["one byte", new Uint8Array([1])],
      ["kind 4", Uint8Array.from([4, ...valid.subarray(1)])],
      ["length past the end", Uint8Array.from([1, 10, 97, 98])],
      ["empty id", Uint8Array.from([1, 0, 1, 2])],
      ["id with a blank", Uint8Array.from([1, 3, 97, 32, 98])],
      ["id of 129 characters", Uint8Array.from([1, 129, ...new Array(129).fill(97)])],
    ];
    for (const [name, frame] of invalid) assert.equal(decodeNoteFrame(frame), undefined, name);
  });

  test("reassembles per note; a whole frame between chunks replaces them; limits hold", () => {
    const assembler = createFrameAssembler(70000);
    const frame = (kind: 1 | 2 | 3, noteId: string, size: number, fill = 1) => encodeNoteFrame({ kind, noteId, payload: bytesOf(size, fill) });
    assert.equal(assembler.push(frame(FRAME_CHUNK, "a", 32768)).status, "partial");
    assert.equal(assembler.push(frame(FRAME_CHUNK, "b", 32768, 2)).status, "partial");
    const whole = assembler.push(frame(FRAME_WHOLE, "a", 5, 3));
    assert.deepEqual(whole.status === "message" && [whole.noteId, whole.payload.length], ["a", 5]);
    const onlyLast = assembler.push(frame(FRAME_LAST, "a", 4));
    assert.deepEqual(onlyLast.status === "message" && onlyLast.payload.length, 4);
    const joinedB = assembler.push(frame(FRAME_LAST, "b", 10, 2));
    assert.deepEqual(joinedB.status === "message" && joinedB.payload.length, 32778);
    assert.equal(assembler.push(frame(FRAME_CHUNK, "c", 32768)).status, "partial");
    assert.equal(assembler.push(frame(FRAME_CHUNK, "c", 32768)).status, "partial");
    assert.equal(assembler.push(frame(FRAME_CHUNK, "c", 32768)).status, "invalid", "over the reassembly limit");
    const fresh = assembler.push(frame(FRAME_LAST, "c", 2));
    assert.deepEqual(fresh.status === "message" && fresh.payload.length, 2, "a later frame starts anew");
    assert.equal(assembler.push(frame(FRAME_WHOLE, "d", 32769)).status, "invalid", "a frame over one chunk is refused");
  });
});

function syncMessage(write: (encoder: encoding.Encoder) => void): Uint8Array {
  return encoding.encode(write);
}

function readSync(payload: Uint8Array): { type: number; body: Uint8Array } {
  const decoder = decoding.createDecoder(payload);
  const type = decoding.readVarUint(decoder);
  return { type, body: decoding.readVarUint8Array(decoder) };
}

function sendNote(client: ScriptedClient, noteId: string, message: Uint8Array): void {
  for (const frame of splitNoteFrames(noteId, message)) client.sendBinary(frame);
}

/** Reads the next whole note message for a note from a scripted client, joining chunks. */
async function nextNoteMessage(client: ScriptedClient, noteId = NOTE): Promise<{ type: number; body: Uint8Array }> {
  const assembler = createFrameAssembler();
  for (;;) {
    const result = assembler.push(await client.nextBinary((bytes) => decodeNoteFrame(bytes)?.noteId === noteId));
    if (result.status === "message") return readSync(result.payload);
  }
}

describe("note documents", () => {
  let service: DevService;
  before(async () => {
    service = await startTestService();
  });
  after(async () => {
    await service.close();
  });

  async function openNote(session: Session, doc: Y.Doc): Promise<ScriptedClient> {
    const { client } = await ScriptedClient.welcomed(service, session);
    client.send({ type: "note-open", id: NOTE });
    sendNote(client, NOTE, syncMessage((encoder) => syncProtocol.writeSyncStep1(encoder, doc)));
    const step2 = await nextNoteMessage(client);
    assert.equal(step2.type, syncProtocol.messageYjsSyncStep2);
    Y.applyUpdate(doc, step2.body);
    const step1 = await nextNoteMessage(client);
    assert.equal(step1.type, syncProtocol.messageYjsSyncStep1, "the service's step 1 follows its step 2");
    // Answer it as a client does: offline edits go up only here.
    sendNote(client, NOTE, syncMessage((encoder) => syncProtocol.writeSyncStep2(encoder, doc, step1.body)));
    return client;
  }

  test("offline edits arrive in the step 2 answering the service's step 1; updates relay to others, never back", async () => {
    const email = `${randomUUID()}@example.com`;
    const [first, second] = [await signIn(service, email), await signIn(service, email)];
    const offline = new Y.Doc();
    offline.getText("body").insert(0, "written offline");
    const a = await openNote(first, offline);
    const other = new Y.Doc();
    const b = await openNote(second, other);
    assert.equal(other.getText("body").toString(), "written offline", "the service had the offline edit to give");

    const before = Y.encodeStateVector(offline);
    offline.getText("body").insert(0, "A: ");
    const update = Y.encodeStateAsUpdate(offline, before);
    a.sendBinary(splitNoteFrames(NOTE, syncMessage((encoder) => syncProtocol.writeUpdate(encoder, update)))[0]!);
    const relayed = await nextNoteMessage(b);
    assert.equal(relayed.type, syncProtocol.messageYjsUpdate);
    Y.applyUpdate(other, relayed.body);
    assert.equal(other.getText("body").toString(), "A: written offline");
    await new Promise((resolve) => setTimeout(resolve, 100));
    assert.deepEqual(a.received.filter((item) => item.kind === "binary"), [], "no echo to the sender");
    a.close();
    b.close();
  });

  test("large documents travel chunked both ways; frames for notes not opened are dropped", async () => {
    const session = await signIn(service, `${randomUUID()}@example.com`);
    const doc = new Y.Doc();
    doc.getText("body").insert(0, "x".repeat(100_000));
    const client = await openNote(session, doc);
    // A second client with nothing gets the whole document back in chunks.
    const fresh = new Y.Doc();
    const { client: reader } = await ScriptedClient.welcomed(service, session);
    reader.send({ type: "note-open", id: NOTE });
    reader.sendBinary(splitNoteFrames(NOTE, syncMessage((encoder) => syncProtocol.writeSyncStep1(encoder, fresh)))[0]!);
    const frames: number[] = [];
    const assembler = createFrameAssembler();
    for (;;) {
      const bytes = await reader.nextBinary();
      frames.push(bytes[0]!);
      const result = assembler.push(bytes);
      if (result.status === "message") {
        Y.applyUpdate(fresh, readSync(result.payload).body);
        break;
      }
    }
    assert.deepEqual(frames, [FRAME_CHUNK, FRAME_CHUNK, FRAME_CHUNK, FRAME_LAST]);
    assert.equal(fresh.getText("body").length, 100_000);

    const stray = splitNoteFrames("not-open", syncMessage((encoder) => syncProtocol.writeSyncStep1(encoder, fresh)))[0]!;
    client.sendBinary(stray);
    client.sendBinary(encodeNoteFrame({ kind: FRAME_WHOLE, noteId: NOTE, payload: Uint8Array.from([2, 3, 1, 2, 3]) }));
    await new Promise((resolve) => setTimeout(resolve, 100));
    assert.deepEqual(client.received.filter((item) => item.kind === "binary"), []);
    assert.equal(Y.mergeUpdates(service.notes.updates(session.userId, NOTE)).length > 100_000, true);
    client.close();
    reader.close();
  });

  test("an update declaring millions of structs it does not hold is refused as invalid and stored nowhere", async () => {
    const session = await signIn(service, `${randomUUID()}@example.com`);
    const doc = new Y.Doc();
    doc.getText("body").insert(0, "kept");
    const client = await openNote(session, doc);
    await new Promise((resolve) => setTimeout(resolve, 100));
    const stored = service.notes.updates(session.userId, NOTE).length;
    const unreadable = () =>
      service.observer.violations().filter((violation) => violation.detail === "unreadable note sync message").length;
    const before = unreadable();
    // One group of 30 million structs, with none of them there: 9 bytes of payload in all.
    const crafted = encoding.encode((encoder) => {
      for (const value of [1, 30_000_000, 1, 0, 0]) encoding.writeVarUint(encoder, value);
    });
    for (const type of [syncProtocol.messageYjsUpdate, syncProtocol.messageYjsSyncStep2]) {
      sendNote(client, NOTE, syncMessage((encoder) => {
        encoding.writeVarUint(encoder, type);
        encoding.writeVarUint8Array(encoder, crafted);
      }));
    }
    for (let wait = 0; wait < 100 && unreadable() - before < 2; wait += 1) await new Promise((resolve) => setTimeout(resolve, 20));
    assert.equal(unreadable() - before, 2);
    assert.equal(service.notes.updates(session.userId, NOTE).length, stored);
    client.close();
  });

  test("a note with 200 stored updates is compacted to one when loaded", async () => {
    const session = await signIn(service, `${randomUUID()}@example.com`);
    const doc = new Y.Doc();
    for (let index = 0; index < 200; index += 1) {
      const before = Y.encodeStateVector(doc);
      doc.getText("body").insert(index, "a");
      service.notes.append(session.userId, "compact-me", Y.encodeStateAsUpdate(doc, before));
    }
    const { client } = await ScriptedClient.welcomed(service, session);
    client.send({ type: "note-open", id: "compact-me" });
    const empty = new Y.Doc();
    client.sendBinary(splitNoteFrames("compact-me", syncMessage((encoder) => syncProtocol.writeSyncStep1(encoder, empty)))[0]!);
    const step2 = await nextNoteMessage(client, "compact-me");
    Y.applyUpdate(empty, step2.body);
    assert.equal(empty.getText("body").toString(), "a".repeat(200));
    assert.equal(service.notes.updates(session.userId, "compact-me").length, 1);
    client.close();
  });
});
