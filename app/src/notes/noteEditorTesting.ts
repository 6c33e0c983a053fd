// Real note editors on real documents for the notes unit tests (jsdom).
import { Editor } from "@tiptap/core";
import type * as Y from "yjs";
import { noteEditorOptions } from "./NoteEditor";
import type { NoteEditorHooks } from "./noteEditorHooks";

// jsdom lays nothing out; scrolling the caret into view only needs empty answers.
if (typeof Range !== "undefined" && typeof Range.prototype.getClientRects !== "function") {
  Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
  Range.prototype.getBoundingClientRect = () => new DOMRect();
}

const mounted: { editor: Editor; element: HTMLElement }[] = [];

export function testHooks(overrides: Partial<NoteEditorHooks> = {}): NoteEditorHooks {
  return {
    searchMentions: async () => [],
    mentioned: () => {},
    convertToTask: () => {},
    taskItemChanged: () => {},
    unknownContent: () => {},
    ...overrides,
  };
}

export function mountEditor(doc: Y.Doc, hooks: NoteEditorHooks = testHooks()): Editor {
  const element = document.createElement("div");
  document.body.append(element);
  const editor = new Editor({ element, ...noteEditorOptions({ doc, hooks: () => hooks }) });
  mounted.push({ editor, element });
  return editor;
}

export function destroyEditors(): void {
  for (const { editor, element } of mounted.splice(0)) {
    editor.destroy();
    element.remove();
  }
}

/** Types as a user would, so input rules and suggestion menus see each character. */
export function typeText(editor: Editor, text: string): void {
  for (const character of text) {
    const { from, to } = editor.state.selection;
    const handled = editor.view.someProp("handleTextInput", (handler) =>
      handler(editor.view, from, to, character, () => editor.state.tr.insertText(character, from, to)),
    );
    if (!handled) editor.view.dispatch(editor.state.tr.insertText(character, from, to));
  }
}

/** A key press through the editor's own handlers; false when nothing took it. */
export function pressKey(editor: Editor, key: string): boolean {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
  editor.view.dom.dispatchEvent(event);
  return event.defaultPrevented;
}
