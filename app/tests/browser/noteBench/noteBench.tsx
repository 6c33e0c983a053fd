// Benchmark page (bench/notes): the note editor with every extension on a 1 MB note holding 1,000
// checklist items, half of them linked to tasks, and the mention search over this tab's database.
import "../../../src/ui/tokens.css";
import "../../../src/notes/notes.css";
import "../../../src/notes/noteMenus.css";
import { Editor, type JSONContent } from "@tiptap/core";
import * as Y from "yjs";
import { openBrowserDatabase } from "../../../src/database/browserAdapter";
import { runMigrations } from "../../../src/database/migrations";
import type { DatabaseAdapter } from "../../../src/database/types";
import { noteEditorOptions } from "../../../src/notes/NoteEditor";
import { searchMentionTargets } from "../../../src/notes/noteLinks";

declare global {
  interface Window {
    __noteBench: {
      /** Builds the note, with or without this folder's menus and checklist extension; its length in characters. */
      mountNote(withMenus: boolean): number;
      /** Types `count` characters in the middle of the note; the time of each until its layout is done. */
      type(count: number): number[];
      openDatabase(): Promise<void>;
      /** `rows` notes, tasks and events, written in one transaction. */
      seed(rows: number): Promise<void>;
      /** Times one search per query. */
      search(queries: string[]): Promise<{ ms: number; found: number }[]>;
    };
  }
}

const filler = "The quick brown fox jumps over the lazy dog while the planner keeps every item in step. ";

function noteContent(): JSONContent {
  const content: JSONContent[] = [];
  for (let block = 0; block < 100; block += 1) {
    content.push({ type: "heading", attrs: { level: 2 }, content: [{ type: "text", text: `Section ${block}` }] });
    for (let paragraph = 0; paragraph < 20; paragraph += 1) {
      content.push({ type: "paragraph", content: [{ type: "text", text: filler.repeat(6) }] });
    }
    const items: JSONContent[] = [];
    for (let item = 0; item < 10; item += 1) {
      const index = block * 10 + item;
      items.push({
        type: "taskItem",
        attrs: { checked: index % 3 === 0, taskId: index % 2 === 0 ? `task-${index}` : null },
        content: [{ type: "paragraph", content: [{ type: "text", text: `Checklist item ${index} to pack` }] }],
      });
    }
    content.push({ type: "taskList", content: items });
  }
  return { type: "doc", content };
}

const menuExtensions = ["mentionSuggest", "checklistToTask", "slashMenu"];
let editor: Editor | undefined;
let db: DatabaseAdapter | undefined;

const hooks = {
  searchMentions: async () => [],
  mentioned: () => {},
  convertToTask: () => {},
  taskItemChanged: () => {},
  unknownContent: () => {},
};

window.__noteBench = {
  mountNote(withMenus) {
    editor?.destroy();
    const element = document.getElementById("root")!;
    element.replaceChildren();
    element.className = "note-page";
    const options = noteEditorOptions({ doc: new Y.Doc(), hooks: () => hooks });
    const extensions = (options.extensions ?? []).filter((extension) => withMenus || !menuExtensions.includes(extension.name));
    editor = new Editor({ element, ...options, extensions });
    editor.commands.setContent(noteContent());
    return editor.state.doc.textContent.length;
  },
  type(count) {
    const view = editor!.view;
    const middle = Math.floor(editor!.state.doc.content.size / 2);
    editor!.commands.setTextSelection(middle);
    editor!.commands.focus();
    const times: number[] = [];
    for (let n = 0; n < count; n += 1) {
      const began = performance.now();
      const { from, to } = view.state.selection;
      const text = n % 10 === 9 ? " " : "x";
      const handled = view.someProp("handleTextInput", (handler) => handler(view, from, to, text, () => view.state.tr.insertText(text, from, to)));
      if (handled !== true) view.dispatch(view.state.tr.insertText(text, from, to));
      // Reading a box forces the layout the keystroke caused.
      view.dom.getBoundingClientRect();
      void document.body.offsetHeight;
      times.push(performance.now() - began);
    }
    return times;
  },
  async openDatabase() {
    const opened = await openBrowserDatabase();
    if (!opened.ok) throw new Error(`database: ${opened.reason}`);
    await runMigrations(opened.adapter);
    db = opened.adapter;
  },
  async seed(rows) {
    const numbers = `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${rows})`;
    const title = "'Item ' || i || ' ' || lower(hex(randomblob(3)))";
    await db!.transaction(async (view) => {
      await view.exec(`INSERT INTO notes (id, title, updated_at) ${numbers} SELECT 'note-' || i, ${title}, i FROM n`);
      await view.exec(`INSERT INTO tasks (id, title, updated_at) ${numbers} SELECT 'task-' || i, ${title}, i FROM n`);
      await view.exec(`INSERT INTO events (id, title, updated_at) ${numbers} SELECT 'event-' || i, ${title}, i FROM n`);
    });
  },
  async search(queries) {
    const results: { ms: number; found: number }[] = [];
    for (const query of queries) {
      const began = performance.now();
      const found = await searchMentionTargets(db!, "note-1", query);
      results.push({ ms: performance.now() - began, found: found.length });
    }
    return results;
  },
};
