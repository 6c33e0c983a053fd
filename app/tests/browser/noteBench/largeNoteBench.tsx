// The 1 MB note opened through the note channel into the real NoteEditor, each step of the opening
// timed, and typed keys timed from keydown to the document's update. The Chromium bench page and
// the desktop probe both run it, each on its own database adapter.
import type { Editor } from "@tiptap/react";
import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";
import * as Y from "yjs";
import type { DatabaseAdapter } from "../../../src/database/types";
import { NoteEditor } from "../../../src/notes/NoteEditor";
import type { NoteEditorHooks } from "../../../src/notes/noteEditorHooks";
import { createNoteChannel, type NoteHandle } from "../../../src/sync/noteChannel";
import { appendNoteUpdate } from "../../../src/sync/noteDocuments";
import { largeNoteDoc } from "../../support/largeNote";

export const largeNoteId = "large-note";

/** Milliseconds of each step, from the call to open until the last block is on screen. */
export interface OpeningTimes {
  /** The stored updates read from the database. */
  read: number;
  /** The document built from them. */
  build: number;
  /** The editor made and its first render in the page. */
  render: number;
  /** The layout of the whole note, scrolled to its last block. */
  layout: number;
  /** Until the next frame has been drawn with the last block on screen. */
  paint: number;
  total: number;
}

/**
 * How the editor lays out the note: as the program does ("skipping": text blocks off screen skipped,
 * the caret's block held at its height), with the caret's block laid out with the others as before
 * that was held ("unheld"), or every block laid out, as before blocks were skipped ("whole"), for
 * before-and-after figures in one run.
 */
export type NoteLayout = "skipping" | "unheld" | "whole";

export type TypingPlace = "start" | "middle" | "end";

export interface TypingTimes {
  /** Keydown until the document's update, one per key. */
  update: number[];
  /** Keydown until the frame after that update. */
  frame: number[];
}

export interface LargeNoteBench {
  /** Stores the note as one update, as a compacted note is; its size in bytes. */
  seed(paragraphs?: number): Promise<number>;
  /** With `styleElement`, a style element is added once the editor is made, as the editor itself once did. */
  open(layout?: NoteLayout, options?: { styleElement?: boolean }): Promise<OpeningTimes>;
  /** Puts the caret in the first, the middle or the last paragraph and focuses the editor. */
  place(where: TypingPlace): void;
  /** What was timed since the last call. */
  takeTypingTimes(): TypingTimes;
  /** How many keys have reached the document since the last take. */
  keysTimed(): number;
  close(): void;
}

const quietHooks: NoteEditorHooks = {
  searchMentions: async () => [],
  mentioned: () => {},
  convertToTask: () => {},
  taskItemChanged: () => {},
  unknownContent: () => {},
};

const unheldLayoutStyle = ".note-editor > .note-held-block { contain: none !important; height: auto !important; }";
const layoutStyles: Record<NoteLayout, string> = {
  skipping: "",
  unheld: unheldLayoutStyle,
  // Lists and quotes also as they were drawn before they were skipped: in the flow, with their
  // content's margins.
  whole: `${unheldLayoutStyle} .note-editor > * { content-visibility: visible !important; }
    .note-editor > :is(ul, ol, blockquote) { display: block !important; }
    .note-editor > :is(ul, ol) > li > p, .note-editor > blockquote > * { margin-block: revert !important; }`,
};

// The start of the rules the editor added in a style element of its own on each opening.
const editorStyleElementRules = `.ProseMirror { position: relative; }
.ProseMirror { word-wrap: break-word; white-space: pre-wrap; white-space: break-spaces; font-variant-ligatures: none; }
.ProseMirror [contenteditable="false"] { white-space: normal; }
.ProseMirror [contenteditable="false"] [contenteditable="true"] { white-space: pre-wrap; }
.ProseMirror pre { white-space: pre-wrap; }`;

const nextFrame = () => new Promise<number>((resolve) => requestAnimationFrame(() => setTimeout(() => resolve(performance.now()), 0)));

/** The adapter with a report once the note's stored updates have been read. */
function reportingReads(db: DatabaseAdapter, onRead: () => void): DatabaseAdapter {
  return {
    async query(sql, params) {
      const rows = await db.query(sql, params);
      if (sql.includes("FROM note_updates")) onRead();
      return rows;
    },
    exec: db.exec.bind(db),
    transaction: (body) => db.transaction(body),
    onChange: (listener) => db.onChange(listener),
  };
}

export function createLargeNoteBench(db: DatabaseAdapter, host: HTMLElement): LargeNoteBench {
  let handle: NoteHandle | undefined;
  let root: Root | undefined;
  let editor: Editor | undefined;
  let typing: TypingTimes = { update: [], frame: [] };
  // Keys pressed since the last update: one update may carry several when the editor falls behind.
  let keysDownAt: number[] = [];
  let stopTyping = () => {};
  const layoutStyle = document.createElement("style");
  document.head.append(layoutStyle);

  function watchTyping(doc: Y.Doc): () => void {
    // The page's clock when the keydown reaches it: the events' own stamps come from clocks that
    // differ between engines and input paths, so they cannot be compared with performance.now().
    const onKeyDown = () => keysDownAt.push(performance.now());
    const onUpdate = () => {
      const pressed = keysDownAt;
      keysDownAt = [];
      const updatedAt = performance.now();
      // Marked for traces, which split a key at its document update.
      performance.mark("note-document-update");
      for (const began of pressed) typing.update.push(updatedAt - began);
      if (pressed.length > 0) void nextFrame().then((at) => typing.frame.push(...pressed.map((began) => at - began)));
    };
    window.addEventListener("keydown", onKeyDown, true);
    doc.on("update", onUpdate);
    return () => {
      window.removeEventListener("keydown", onKeyDown, true);
      doc.off("update", onUpdate);
    };
  }

  function close(): void {
    stopTyping();
    stopTyping = () => {};
    root?.unmount();
    root = undefined;
    handle?.release();
    handle = undefined;
    editor = undefined;
  }

  return {
    async seed(paragraphs) {
      await db.exec("DELETE FROM note_updates WHERE note_id = ?", [largeNoteId]);
      const update = Y.encodeStateAsUpdate(largeNoteDoc(paragraphs));
      await appendNoteUpdate(db, largeNoteId, update, Date.now());
      return update.byteLength;
    },

    async open(layout = "skipping", { styleElement = false } = {}) {
      close();
      document.querySelector("style[data-editor-style]")?.remove();
      layoutStyle.textContent = layoutStyles[layout];
      let readAt = Number.NaN;
      const channel = createNoteChannel({
        db: reportingReads(db, () => (readAt = performance.now())),
        now: Date.now,
        yieldTurn: () => new Promise((resolve) => setTimeout(resolve, 0)),
      });
      const began = performance.now();
      const opened = await channel.open(largeNoteId);
      handle = opened;
      const built = performance.now();
      let resolveEditor: (made: Editor) => void = () => {};
      const made = new Promise<Editor>((resolve) => (resolveEditor = resolve));
      const mounted = createRoot(host);
      root = mounted;
      flushSync(() =>
        mounted.render(<NoteEditor doc={opened.doc} hooks={quietHooks} onEditor={(current) => current && resolveEditor(current)} />),
      );
      if (styleElement) {
        const style = document.createElement("style");
        style.setAttribute("data-editor-style", "");
        style.textContent = editorStyleElementRules;
        document.head.append(style);
      }
      editor = await made;
      const rendered = performance.now();
      const last = editor.view.dom.lastElementChild;
      if (last === null) throw new Error("the note's editor shows no blocks");
      last.scrollIntoView({ block: "end" });
      last.getBoundingClientRect();
      const laidOut = performance.now();
      // Blocks skipped by the browser carry an estimated height until drawn: once they are, the
      // last block may have moved, and a user scrolling to the end would scroll on.
      let shown = await nextFrame();
      for (let scrolls = 0; scrolls < 10 && last.getBoundingClientRect().bottom > window.innerHeight + 1; scrolls += 1) {
        last.scrollIntoView({ block: "end" });
        shown = await nextFrame();
      }
      stopTyping = watchTyping(opened.doc);
      return {
        read: readAt - began,
        build: built - readAt,
        render: rendered - built,
        layout: laidOut - rendered,
        paint: shown - laidOut,
        total: shown - began,
      };
    },

    place(where) {
      const current = editor;
      if (current === undefined) throw new Error("open the note first");
      const { doc } = current.state;
      const paragraphs: number[] = [];
      doc.forEach((block, offset) => {
        if (block.type.name === "paragraph") paragraphs.push(offset);
      });
      const index = where === "start" ? 0 : where === "middle" ? Math.floor(paragraphs.length / 2) : paragraphs.length - 1;
      const paragraph = paragraphs[index];
      if (paragraph === undefined) throw new Error("the note has no paragraphs");
      // Just inside the paragraph's first text, so the keys land in a run of plain text.
      current.commands.setTextSelection(paragraph + 3);
      current.commands.focus();
      current.view.domAtPos(paragraph + 1).node.parentElement?.scrollIntoView({ block: "center" });
      keysDownAt = [];
    },

    keysTimed: () => typing.update.length,

    takeTypingTimes() {
      const taken = typing;
      typing = { update: [], frame: [] };
      return taken;
    },

    close,
  };
}
