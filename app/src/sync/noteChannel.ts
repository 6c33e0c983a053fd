// The note documents open in one window: loaded from note_updates, every update stored, local
// updates sent while the socket is welcomed, and whole documents resynchronised on every attach.
import type * as Y from "yjs";
import type { DatabaseAdapter } from "../database/types";
import type { ClientMessage } from "./messages";
import { noteCloseMessage, noteOpenMessage } from "./messages";
import { createFrameAssembler, createFrameQueue, isValidNoteId, noteChunkBytes, type FrameQueue } from "./noteFrames";

export interface NoteHandle {
  doc: Y.Doc;
  /** Counts once however often it is called. */
  release(): void;
}

export interface NoteConnection {
  sendControl(message: ClientMessage): void;
  sendFrame(frame: Uint8Array): void;
}

export interface NoteChannel {
  open(noteId: string): Promise<NoteHandle>;
  attach(connection: NoteConnection): void;
  detach(): void;
  receive(bytes: Uint8Array): Promise<void>;
}

export interface NoteChannelOptions {
  db: DatabaseAdapter;
  now: () => number;
  yieldTurn: () => Promise<void>;
  onError?: (error: unknown) => void;
  chunkBytes?: number;
}

/** Updates applied while loading from storage. */
export const loadOrigin = Symbol("note-load");
/** Updates that came from the service: stored, never sent back. */
export const remoteOrigin = Symbol("note-remote");

const compactionThreshold = 200;

type NoteCode = typeof import("./noteCode");
let noteCode: Promise<NoteCode> | undefined;

function loadNoteCode(): Promise<NoteCode> {
  if (noteCode !== undefined) return noteCode;
  const loading = import("./noteCode");
  noteCode = loading;
  // A failed fetch is tried again by the next open.
  loading.catch(() => {
    if (noteCode === loading) noteCode = undefined;
  });
  return loading;
}

interface Entry {
  noteId: string;
  loaded: Promise<Y.Doc>;
  /** Set once loaded. */
  doc: Y.Doc | undefined;
  holders: number;
  tail: Promise<void>;
  announcedTo: object | undefined;
}

interface Attachment {
  control: (message: ClientMessage) => void;
  queue: FrameQueue;
}

export function createNoteChannel({
  db,
  now,
  yieldTurn,
  onError = () => {},
  chunkBytes = noteChunkBytes,
}: NoteChannelOptions): NoteChannel {
  const entries = new Map<string, Entry>();
  const assembler = createFrameAssembler();
  let attachment: Attachment | undefined;
  let code: NoteCode | undefined;

  // Only ever asked for with a document in hand, and documents are made by that code.
  function loadedCode(): NoteCode {
    if (code === undefined) throw new Error("the note code is used before any note has loaded");
    return code;
  }

  function store(entry: Entry, step: () => Promise<void>): void {
    entry.tail = entry.tail.then(step).catch((error: unknown) => onError(error));
  }

  async function load(entry: Entry): Promise<Y.Doc> {
    const loaded = await loadNoteCode();
    code = loaded;
    const doc = new loaded.Doc();
    try {
      const updates = await loaded.loadNoteUpdates(db, entry.noteId);
      for (const update of updates) loaded.applyUpdate(doc, update, loadOrigin);
      doc.on("update", (update: Uint8Array, origin: unknown) => {
        store(entry, () => loaded.appendNoteUpdate(db, entry.noteId, update, now()));
        if (origin !== remoteOrigin) attachment?.queue.enqueue(entry.noteId, loaded.updateMessage(update));
      });
      if (updates.length >= compactionThreshold) store(entry, () => loaded.compactNoteUpdates(db, entry.noteId, now()));
      entry.doc = doc;
      return doc;
    } catch (error) {
      doc.destroy();
      throw error;
    }
  }

  function announce(entry: Entry, doc: Y.Doc): void {
    if (attachment === undefined || entry.announcedTo === attachment || entries.get(entry.noteId) !== entry) return;
    entry.announcedTo = attachment;
    attachment.control(noteOpenMessage(entry.noteId));
    attachment.queue.enqueue(entry.noteId, loadedCode().syncStep1Message(doc));
  }

  function announceWhenLoaded(entry: Entry): void {
    // At once when loaded, so no update of the document can go out before its note-open.
    if (entry.doc !== undefined) {
      announce(entry, entry.doc);
      return;
    }
    entry.loaded.then(
      (doc) => announce(entry, doc),
      () => {},
    );
  }

  function release(entry: Entry): void {
    entry.holders -= 1;
    if (entry.holders > 0) return;
    entries.delete(entry.noteId);
    attachment?.control(noteCloseMessage(entry.noteId));
    void entry.loaded.then((doc) => entry.tail.then(() => doc.destroy()));
  }

  return {
    async open(noteId) {
      if (!isValidNoteId(noteId)) throw new Error(`invalid note id: ${JSON.stringify(noteId)}`);
      let entry = entries.get(noteId);
      const isCreator = entry === undefined;
      if (entry === undefined) {
        const created: Entry = {
          noteId,
          loaded: undefined as unknown as Promise<Y.Doc>,
          doc: undefined,
          holders: 0,
          tail: Promise.resolve(),
          announcedTo: undefined,
        };
        created.loaded = load(created);
        entries.set(noteId, created);
        entry = created;
      }
      let doc: Y.Doc;
      try {
        doc = await entry.loaded;
      } catch (error) {
        // A failed load is forgotten, so a later open of the note tries again.
        if (entries.get(noteId) === entry) entries.delete(noteId);
        throw error;
      }
      entry.holders += 1;
      if (isCreator) announce(entry, doc);
      const opened = entry;
      let released = false;
      return {
        doc,
        release() {
          if (released) return;
          released = true;
          release(opened);
        },
      };
    },

    attach({ sendControl, sendFrame }) {
      attachment = { control: sendControl, queue: createFrameQueue({ sendFrame, yieldTurn, chunkBytes }) };
      assembler.reset();
      for (const entry of entries.values()) announceWhenLoaded(entry);
    },

    detach() {
      attachment?.queue.clear();
      attachment = undefined;
      assembler.reset();
    },

    async receive(bytes) {
      const result = assembler.push(bytes);
      if (result.status !== "message") return;
      const entry = entries.get(result.noteId);
      if (entry === undefined) return;
      let doc: Y.Doc;
      try {
        doc = await entry.loaded;
      } catch {
        return;
      }
      const outcome = loadedCode().handleSyncMessage(doc, result.payload, remoteOrigin);
      if (outcome.ok && outcome.reply !== undefined) attachment?.queue.enqueue(result.noteId, outcome.reply);
    },
  };
}
