import { afterEach, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import { migratedDatabases } from "../../tests/sync/databases";
import type { DatabaseAdapter } from "../database/types";
import { keepBodyText } from "./bodyText";
import { newNote } from "./newNote";
import { noteSnippetsQuery, snippetOf } from "./useNotes";
import { holdNoteDoc, type NoteDocState } from "./useNoteDoc";
import type { NoteHandle } from "../sync/noteChannel";

const openDatabase = migratedDatabases("notes");

afterEach(() => {
  vi.useRealTimers();
});

function paragraphDoc(text: string): { doc: Y.Doc; append: (more: string) => void } {
  const doc = new Y.Doc();
  const paragraph = new Y.XmlElement("paragraph");
  const run = new Y.XmlText();
  paragraph.insert(0, [run]);
  doc.getXmlFragment("default").insert(0, [paragraph]);
  run.insert(0, text);
  return { doc, append: (more) => run.insert(run.length, more) };
}

async function storedNote(db: DatabaseAdapter): Promise<string> {
  const note = newNote({ title: "", now: 1 });
  await db.exec("INSERT INTO notes (id, title, pinned, created_at, updated_at, source) VALUES (?, '', 0, 1, 1, 'local')", [note.id]);
  return note.id;
}

describe("keepBodyText", () => {
  it("writes at once, once per burst 300 ms after its last update, and on stop when pending, with nothing in the outbox", async () => {
    const db = await openDatabase();
    const noteId = await storedNote(db);
    const { doc, append } = paragraphDoc("a");
    const exec = vi.spyOn(db, "exec");
    vi.useFakeTimers();

    const stop = keepBodyText({ db, noteId, doc });
    expect(exec).toHaveBeenCalledTimes(1);
    for (const letter of "bcde") {
      append(letter);
      await vi.advanceTimersByTimeAsync(200);
    }
    expect(exec).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(100);
    expect(exec).toHaveBeenCalledTimes(2);
    append("f");
    stop();
    expect(exec).toHaveBeenCalledTimes(3);
    append("g");
    await vi.advanceTimersByTimeAsync(1000);
    expect(exec).toHaveBeenCalledTimes(3);
    vi.useRealTimers();

    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(await db.query("SELECT body_text, updated_at, clock FROM notes")).toEqual([{ body_text: "abcdef", updated_at: 1, clock: expect.anything() }]);
    expect(await db.query("SELECT * FROM outbox")).toEqual([]);
  });
});

describe("snippets", () => {
  it.each([
    ["first line", "first line"],
    ["\n  \n  third  \nfourth", "  third  "],
    ["", ""],
    ["   ", ""],
  ])("%j → %j", (text, snippet) => {
    expect(snippetOf(text)).toBe(snippet);
  });

  it("reads every note's body text", async () => {
    const db = await openDatabase();
    const noteId = await storedNote(db);
    await db.exec("UPDATE notes SET body_text = ? WHERE id = ?", ["\n\nThird", noteId]);
    expect((await noteSnippetsQuery.load(db)).get(noteId)).toBe("Third");
  });
});

describe("holdNoteDoc", () => {
  /** openNote whose answers the test gives by hand, counting the handles still held. */
  function manualChannel() {
    let holders = 0;
    const pending: { noteId: string; resolve: () => void; reject: () => void }[] = [];
    const open = (noteId: string) =>
      new Promise<NoteHandle>((resolve, reject) => {
        pending.push({
          noteId,
          resolve: () => {
            holders += 1;
            let released = false;
            resolve({
              doc: new Y.Doc(),
              release: () => {
                if (released) return;
                released = true;
                holders -= 1;
              },
            });
          },
          reject: () => reject(new Error("unreadable")),
        });
      });
    return { open, pending, holders: () => holders };
  }
  const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

  it("gives back every handle once, including one that resolves after the switch, and shows only the latest", async () => {
    const channel = manualChannel();
    const states: NoteDocState[] = [];
    const retry = () => {};
    const stopFirst = holdNoteDoc(channel.open, "a", (state) => states.push(state), retry);
    // StrictMode runs the effect twice; fast switching moves on before the first resolves.
    stopFirst();
    const stopSecond = holdNoteDoc(channel.open, "b", (state) => states.push(state), retry);
    channel.pending[0]!.resolve();
    channel.pending[1]!.resolve();
    await flush();
    expect(channel.holders()).toBe(1);
    expect(states.filter((state) => state.status === "open")).toHaveLength(1);
    stopSecond();
    await flush();
    expect(channel.holders()).toBe(0);
  });

  it("reports a failed open, whose retry opens again", async () => {
    const channel = manualChannel();
    const states: NoteDocState[] = [];
    let retried = 0;
    const stop = holdNoteDoc(channel.open, "a", (state) => states.push(state), () => (retried += 1));
    channel.pending[0]!.reject();
    await flush();
    const last = states.at(-1)!;
    expect(last.status).toBe("failed");
    if (last.status === "failed") last.retry();
    expect(retried).toBe(1);
    stop();
    expect(channel.holders()).toBe(0);
  });
});
