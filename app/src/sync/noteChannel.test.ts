import * as decoding from "lib0/decoding";
import * as encoding from "lib0/encoding";
import { describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import { migratedDatabases } from "../../tests/sync/databases";
import type { DatabaseAdapter } from "../database/types";
import type { ClientMessage } from "./messages";
import { createNoteChannel } from "./noteChannel";
import { handleSyncMessage, syncStep1Message, updateMessage } from "./noteDocuments";
import { createFrameAssembler, encodeNoteFrame, splitNoteFrames } from "./noteFrames";

const openDatabase = migratedDatabases("note-channel");
const T = 1_700_000_000_000;
const noteId = "note-1";

function textUpdate(text: string, clientId = 99): Uint8Array {
  const doc = new Y.Doc();
  doc.clientID = clientId;
  doc.getText("t").insert(0, text);
  return Y.encodeStateAsUpdate(doc);
}

async function storeUpdates(db: DatabaseAdapter, updates: Uint8Array[], id = noteId) {
  for (const update of updates) {
    await db.exec("INSERT INTO note_updates (note_id, data, created_at) VALUES (?, ?, ?)", [id, update, T]);
  }
}

const storedRows = (db: DatabaseAdapter, id = noteId) =>
  db.query("SELECT seq, data FROM note_updates WHERE note_id = ? ORDER BY seq", [id]);

/** Waits until the channel's storage statements, which go through the same adapter, are done. */
const drained = async (db: DatabaseAdapter) => {
  await new Promise((resolve) => setTimeout(resolve, 5));
  await db.query("SELECT 1");
};

async function setup() {
  const db = await openDatabase();
  const errors: unknown[] = [];
  const channel = createNoteChannel({
    db,
    now: () => T,
    yieldTurn: () => Promise.resolve(),
    onError: (e) => errors.push(e),
  });
  const control: ClientMessage[] = [];
  const messages: { noteId: string; type: number; payload: Uint8Array }[] = [];
  const assembler = createFrameAssembler();
  const attach = () =>
    channel.attach({
      sendControl: (message) => control.push(message),
      sendFrame: (frame) => {
        const result = assembler.push(frame);
        if (result.status === "message") {
          messages.push({
            noteId: result.noteId,
            type: decoding.readVarUint(decoding.createDecoder(result.payload)),
            payload: result.payload,
          });
        }
      },
    });
  const fromService = async (payload: Uint8Array, id = noteId) => {
    for (const frame of splitNoteFrames({ noteId: id, payload })) await channel.receive(frame);
  };
  return { db, channel, control, messages, attach, fromService, errors };
}

/** A stand-in for the service's copy: applies what the channel sends and answers like a peer. */
function serviceDoc(): Y.Doc {
  return new Y.Doc();
}

function applyServerSide(doc: Y.Doc, payload: Uint8Array) {
  const decoder = decoding.createDecoder(payload);
  const type = decoding.readVarUint(decoder);
  if (type === 1 || type === 2) Y.applyUpdate(doc, decoding.readVarUint8Array(decoder));
}

/** An update in Yjs's format whose groups declare the given struct counts; only the first group's structs are there. */
function craftedUpdate(declared: number[], structsOfFirst = 0): Uint8Array {
  return encoding.encode((encoder) => {
    encoding.writeVarUint(encoder, declared.length);
    declared.forEach((count, group) => {
      encoding.writeVarUint(encoder, count);
      encoding.writeVarUint(encoder, group + 1);
      encoding.writeVarUint(encoder, 0);
      if (group === 0) {
        for (let struct = 0; struct < structsOfFirst; struct += 1) {
          encoding.writeUint8(encoder, 0);
          encoding.writeVarUint(encoder, 1);
        }
      }
    });
    encoding.writeVarUint(encoder, 0);
  });
}

describe("note sync messages", () => {
  const message = (type: number, update: Uint8Array) =>
    encoding.encode((encoder) => {
      encoding.writeVarUint(encoder, type);
      encoding.writeVarUint8Array(encoder, update);
    });

  it.each([
    ["an update declaring 30 million structs in 9 bytes", 2, craftedUpdate([30_000_000])],
    ["a step 2 declaring 30 million structs", 1, craftedUpdate([30_000_000])],
    ["an update whose second group declares millions after a sound first one", 2, craftedUpdate([1, 5_000_000], 1)],
  ])("refuses %s before Yjs reads it", (_name, type, update) => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const doc = new Y.Doc();
    expect(handleSyncMessage(doc, message(type, update), "remote")).toEqual({ ok: false });
    expect(logged).not.toHaveBeenCalled();
    logged.mockRestore();
  });

  it("still applies a sound update, and one whose groups hold every struct they declare", () => {
    const doc = new Y.Doc();
    expect(handleSyncMessage(doc, updateMessage(textUpdate("hello")), "remote")).toEqual({ ok: true, reply: undefined });
    expect(doc.getText("t").toString()).toBe("hello");
    expect(handleSyncMessage(doc, updateMessage(craftedUpdate([3], 3)), "remote").ok).toBe(true);
  });
});

describe("note channel", () => {
  it("holders: a second open shares the document; release counts once and the last one closes", async () => {
    const { channel, control, attach } = await setup();
    attach();
    const first = await channel.open(noteId);
    const second = await channel.open(noteId);
    expect(second.doc).toBe(first.doc);
    expect(control).toEqual([{ type: "note-open", id: noteId }]);
    first.release();
    first.release();
    expect(control).toHaveLength(1);
    second.release();
    expect(control).toEqual([
      { type: "note-open", id: noteId },
      { type: "note-close", id: noteId },
    ]);
  });

  it.each([
    [199, 199],
    [200, 1],
  ])("opening a note with %i stored updates leaves %i rows; later updates follow them", async (count, rows) => {
    const { db, channel } = await setup();
    await storeUpdates(
      db,
      Array.from({ length: count }, (_, index) => textUpdate(String(index % 10), index + 1)),
    );
    const handle = await channel.open(noteId);
    const text = handle.doc.getText("t").toString();
    handle.doc.getText("t").insert(0, "local");
    await drained(db);
    const stored = await storedRows(db);
    expect(stored).toHaveLength(rows + 1);
    const reloaded = new Y.Doc();
    for (const row of stored) Y.applyUpdate(reloaded, row["data"] as Uint8Array);
    expect(reloaded.getText("t").toString()).toBe(`local${text}`);
    expect(text).toHaveLength(count);
  });

  it("an offline edit is stored at once, not sent on reconnect, and reaches the service in the answer to its step 1", async () => {
    const { db, channel, control, messages, attach, fromService } = await setup();
    const handle = await channel.open(noteId);
    handle.doc.getText("t").insert(0, "written offline");
    await drained(db);
    expect(await storedRows(db)).toHaveLength(1);
    attach();
    await drained(db);
    expect(control).toEqual([{ type: "note-open", id: noteId }]);
    expect(messages.map((message) => message.type)).toEqual([0]);
    const service = serviceDoc();
    await fromService(syncStep1Message(service));
    expect(messages.map((message) => message.type)).toEqual([0, 1]);
    applyServerSide(service, messages[1]!.payload);
    expect(service.getText("t").toString()).toBe("written offline");
  });

  it("while attached, local updates go out at once; the service's updates are stored but never sent back", async () => {
    const { db, channel, messages, attach, fromService } = await setup();
    attach();
    const handle = await channel.open(noteId);
    handle.doc.getText("t").insert(0, "mine");
    expect(messages.map((message) => message.type)).toEqual([0, 2]);
    await fromService(updateMessage(textUpdate("theirs")));
    await drained(db);
    expect(messages.map((message) => message.type)).toEqual([0, 2]);
    expect(await storedRows(db)).toHaveLength(2);
    expect(handle.doc.getText("t").toString()).toContain("theirs");
  });

  it("on attach an open document is announced before any of its updates can go out", async () => {
    const { channel } = await setup();
    const handle = await channel.open(noteId);
    const wire: string[] = [];
    channel.attach({
      sendControl: (message) => wire.push(message.type),
      sendFrame: () => wire.push("frame"),
    });
    handle.doc.getText("t").insert(0, "typed right after the welcome");
    expect(wire).toEqual(["note-open", "frame", "frame"]);
  });

  it("ignores unreadable payloads and messages for notes not open here", async () => {
    const { db, channel, messages, attach, fromService } = await setup();
    attach();
    const handle = await channel.open(noteId);
    await fromService(new Uint8Array([7, 1, 1]));
    await fromService(new Uint8Array([2, 50, 1]));
    await fromService(updateMessage(textUpdate("elsewhere")), "note-2");
    await channel.receive(encodeNoteFrame({ kind: "whole", noteId, payload: new Uint8Array([0]) }));
    await drained(db);
    expect(messages.map((message) => message.type)).toEqual([0]);
    expect(handle.doc.getText("t").toString()).toBe("");
    expect(await db.query("SELECT * FROM note_updates")).toEqual([]);
  });

  it("a large answer travels as chunk frames that reassemble into one step 2", async () => {
    const { channel, messages, attach, fromService } = await setup();
    const handle = await channel.open(noteId);
    handle.doc.getText("t").insert(0, "x".repeat(100_000));
    attach();
    await fromService(syncStep1Message(new Y.Doc()));
    await new Promise((resolve) => setTimeout(resolve, 5));
    const answer = messages.find((message) => message.type === 1)!;
    expect(answer.payload.length).toBeGreaterThan(3 * 32768);
    const service = serviceDoc();
    applyServerSide(service, answer.payload);
    expect(service.getText("t").toString()).toHaveLength(100_000);
  });

  it("a note whose load failed can be opened again once its storage is mended", async () => {
    const { db, channel } = await setup();
    await storeUpdates(db, [new Uint8Array([1, 2, 3, 4, 5, 250, 250])]);
    await expect(channel.open(noteId)).rejects.toThrow();
    await expect(channel.open(noteId)).rejects.toThrow();
    await db.exec("DELETE FROM note_updates");
    await storeUpdates(db, [textUpdate("recovered")]);
    const handle = await channel.open(noteId);
    expect(handle.doc.getText("t").toString()).toBe("recovered");
  });

  it("a failed store goes to onError and the document keeps the update", async () => {
    const { db, channel, errors } = await setup();
    const handle = await channel.open(noteId);
    await db.exec("ALTER TABLE note_updates RENAME TO note_updates_gone");
    handle.doc.getText("t").insert(0, "kept in memory");
    await drained(db);
    expect(errors).toHaveLength(1);
    expect(handle.doc.getText("t").toString()).toBe("kept in memory");
    await db.exec("ALTER TABLE note_updates_gone RENAME TO note_updates");
  });
});
