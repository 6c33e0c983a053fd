// @vitest-environment jsdom
import { Editor, type JSONContent } from "@tiptap/core";
import Collaboration from "@tiptap/extension-collaboration";
import { getRelativeSelection, ySyncPluginKey, yUndoPluginKey, type SyncPluginState, type UndoPluginState } from "@tiptap/y-tiptap";
import { afterEach, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import { remoteOrigin } from "../sync/noteChannel";
import { relativeSelection, textRunPosition } from "./noteCollaboration";
import { noteFragmentName } from "./noteDocumentTree";
import { noteEditorOptions } from "./NoteEditor";
import { destroyEditors, mountEditor, testHooks, typeText } from "./noteEditorTesting";

const stockEditors: Editor[] = [];

afterEach(() => {
  destroyEditors();
  for (const editor of stockEditors.splice(0)) {
    const element = editor.view.dom.parentElement;
    editor.destroy();
    element?.remove();
  }
});

const text = (value: string, marks?: JSONContent["marks"]): JSONContent => ({ type: "text", text: value, ...(marks ? { marks } : {}) });
const paragraph = (...content: JSONContent[]): JSONContent => ({ type: "paragraph", content });
const item = (type: string, ...content: JSONContent[]): JSONContent => ({ type, content });
const cell = (type: string, value: string): JSONContent => item(type, value === "" ? { type: "paragraph" } : paragraph(text(value)));

const mixedContent: JSONContent = {
  type: "doc",
  content: [
    { type: "heading", attrs: { level: 2 }, content: [text("Plan")] },
    paragraph(text("first "), text("bold", [{ type: "bold" }]), text(" line")),
    { type: "paragraph" },
    item("bulletList", item("listItem", paragraph(text("one")), item("bulletList", item("listItem", paragraph(text("nested"))))), item("listItem", paragraph(text("two")))),
    item("taskList", { type: "taskItem", attrs: { checked: false }, content: [paragraph(text("check"))] }),
    item("table", item("tableRow", cell("tableHeader", "h"), cell("tableHeader", "")), item("tableRow", cell("tableCell", "cell"), cell("tableCell", "x"))),
    paragraph(text("see "), { type: "mention", attrs: { entityType: "task", entityId: "t1", label: "Milk" } }, text(" after")),
    item("details", item("detailsSummary", text("More")), item("detailsContent", paragraph(text("hidden")))),
    paragraph(text("last")),
  ],
};

function bindingOf(editor: Editor) {
  return (ySyncPluginKey.getState(editor.state) as SyncPluginState).binding;
}

const stopCapturing = (editor: Editor) => (yUndoPluginKey.getState(editor.state) as UndoPluginState).undoManager.stopCapturing();

const encoded = (position: Y.RelativePosition) => Array.from(Y.encodeRelativePosition(position));

/** An editor as the note page makes it, but with the stock binding. */
function mountStockEditor(doc: Y.Doc): Editor {
  const element = document.createElement("div");
  document.body.append(element);
  const options = noteEditorOptions({ doc, hooks: () => testHooks() });
  const extensions = (options.extensions ?? []).map((extension) =>
    extension.name === "collaboration" ? Collaboration.configure({ document: doc, field: noteFragmentName }) : extension,
  );
  const editor = new Editor({ element, ...options, extensions });
  stockEditors.push(editor);
  return editor;
}

function docWithClient(clientID: number): Y.Doc {
  const doc = new Y.Doc();
  doc.clientID = clientID;
  return doc;
}

describe("the shared positions of the selection", () => {
  it("are the binding's own at every position, and are found by the shortcut in each text block's leading text", () => {
    const editor = mountEditor(new Y.Doc());
    editor.commands.setContent(mixedContent);
    const binding = bindingOf(editor);
    const { doc } = editor.state;
    for (let position = 0; position <= doc.content.size; position += 1) {
      editor.commands.setTextSelection(position);
      const { state } = editor;
      const ours = relativeSelection(binding, state);
      const theirs = getRelativeSelection(binding, state);
      expect({ position, anchor: encoded(ours.anchor), head: encoded(ours.head) }).toEqual({
        position,
        anchor: encoded(theirs.anchor),
        head: encoded(theirs.head),
      });
      expect(ours).toMatchObject({ type: theirs.type, absAnchor: theirs.absAnchor, absHead: theirs.absHead });
    }
    const shortcutTaken = (word: string) => {
      let found = -1;
      doc.descendants((node, position) => {
        if (node.isText && node.text?.startsWith(word)) found = position + word.length;
      });
      return textRunPosition(binding, doc, found) !== undefined;
    };
    expect(["Plan", "first", "nested", "two", "check", "cell", "hidden", "last"].filter(shortcutTaken)).toHaveLength(8);
  });
});

type Step = [string, (editor: Editor, remote: (change: (fragment: Y.XmlFragment) => void) => void) => void];

describe("the binding's writes", () => {
  it("leave the shared document, the selection and undo as the stock binding does", () => {
    const ours = docWithClient(11);
    const stock = docWithClient(11);
    const editors = [mountEditor(ours), mountStockEditor(stock)];
    const remoteDoc = docWithClient(99);
    const remote = (change: (fragment: Y.XmlFragment) => void) => {
      Y.applyUpdate(remoteDoc, Y.encodeStateAsUpdate(ours, Y.encodeStateVector(remoteDoc)));
      const before = Y.encodeStateVector(remoteDoc);
      change(remoteDoc.getXmlFragment(noteFragmentName));
      const update = Y.encodeStateAsUpdate(remoteDoc, before);
      for (const doc of [ours, stock]) Y.applyUpdate(doc, update, remoteOrigin);
    };
    const firstText = (fragment: Y.XmlFragment, index: number) => (fragment.get(index) as Y.XmlElement).get(0) as Y.XmlText;

    const steps: Step[] = [
      ["content set", (editor) => editor.commands.setContent(mixedContent)],
      ["typing in the middle of a paragraph", (editor) => (editor.commands.setTextSelection(12), typeText(editor, "abc"))],
      ["typing in a nested list item", (editor) => (editor.commands.setTextSelection(32), typeText(editor, "xy"))],
      ["a new block", (editor) => (editor.commands.splitBlock(), typeText(editor, "split"))],
      ["a heading made of a paragraph", (editor) => (editor.commands.setTextSelection(3), editor.commands.setParagraph())],
      ["a range deleted across blocks", (editor) => editor.chain().setTextSelection({ from: 5, to: 20 }).deleteSelection().run()],
      ["a bold run", (editor) => editor.chain().setTextSelection({ from: 3, to: 6 }).toggleBold().run()],
      ["the caret placed", (editor) => editor.commands.setTextSelection(8)],
      ["a remote edit before the caret", (_editor, change) => change((fragment) => firstText(fragment, 0).insert(1, "REMOTE "))],
      ["a remote block removed before the caret", (_editor, change) => change((fragment) => fragment.delete(0, 1))],
      ["typing after the remote edits", (editor) => typeText(editor, "mine")],
      ["undo", (editor) => editor.commands.undo()],
      ["undo again", (editor) => editor.commands.undo()],
      ["redo", (editor) => editor.commands.redo()],
      ["a word typed over", (editor) => (editor.commands.setTextSelection({ from: 3, to: 7 }), typeText(editor, "new"))],
      ["the caret moved away", (editor) => editor.commands.setTextSelection(2)],
      ["the word back by undo, selected", (editor) => editor.commands.undo()],
      ["typing at the end", (editor) => (editor.commands.focus("end"), typeText(editor, " end"))],
      ["joined to the block before", (editor) => (editor.commands.setTextSelection(editor.state.doc.content.size - 8), editor.commands.joinBackward())],
    ];
    const ran: string[] = [];
    for (const [name, step] of steps) {
      ran.push(name);
      // Each step a while after the one before, as undo sees it; the remote change reaches each
      // document once, so it runs for the first editor only.
      editors.forEach(stopCapturing);
      editors.forEach((editor, index) => step(editor, index === 0 ? remote : () => {}));
      const [mine, theirs] = editors.map((editor) => ({
        steps: ran.join(", "),
        doc: editor.getJSON(),
        selection: editor.state.selection.toJSON(),
        shared: Y.encodeStateAsUpdate(editor === editors[0] ? ours : stock),
      }));
      expect(mine).toEqual(theirs);
    }
  });

  it("writes a typed character as one small update, deep in a long note, without comparing the whole note", () => {
    const doc = new Y.Doc();
    const editor = mountEditor(doc);
    editor.commands.setContent(Array.from({ length: 2_000 }, (_, index) => `<p>paragraph ${index}</p>`).join(""));
    editor.commands.setTextSelection(editor.state.doc.content.size - 3);
    typeText(editor, "z");
    const fragment = doc.getXmlFragment(noteFragmentName);
    const listings = vi.spyOn(fragment, "toArray");
    const updates: Uint8Array[] = [];
    doc.on("update", (update: Uint8Array) => updates.push(update));
    typeText(editor, "yx");
    expect(updates).toHaveLength(2);
    expect(Math.max(...updates.map((update) => update.byteLength))).toBeLessThan(40);
    expect(fragment.get(1_999).toString()).toBe("<paragraph>paragraph 19zyx99</paragraph>");
    expect(listings).not.toHaveBeenCalled();
  });
});
