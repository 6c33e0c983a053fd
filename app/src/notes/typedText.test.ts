// @vitest-environment jsdom
import { Editor, type AnyExtension, type JSONContent } from "@tiptap/core";
import { Table } from "@tiptap/extension-table";
import { EditorState, Plugin, TextSelection, type Transaction } from "@tiptap/pm/state";
import StarterKit from "@tiptap/starter-kit";
import { afterEach, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import { noteEditorOptions } from "./NoteEditor";
import { destroyEditors, mountEditor, testHooks, typeText } from "./noteEditorTesting";
import { skippingTyping, typedText, typesNoWhitespace, typesOutsideTables } from "./typedText";

const stockEditors: Editor[] = [];

afterEach(() => {
  destroyEditors();
  for (const editor of stockEditors.splice(0)) editor.destroy();
});

const text = (value: string): JSONContent => ({ type: "text", text: value });
const paragraph = (...content: JSONContent[]): JSONContent => ({ type: "paragraph", content });
const node = (type: string, ...content: JSONContent[]): JSONContent => ({ type, content });

const content: JSONContent = {
  type: "doc",
  content: [
    paragraph(text("start")),
    node("bulletList", node("listItem", paragraph(text("item")))),
    node("table", node("tableRow", node("tableHeader", paragraph(text("h1"))), node("tableHeader", paragraph(text("h2")))), node("tableRow", node("tableCell", paragraph(text("c1"))), node("tableCell", paragraph(text("c2"))))),
    paragraph(text("end")),
  ],
};

/** The note editor with the starter kit's link and the table as they come, for comparison. */
function mountStockEditor(): Editor {
  const options = noteEditorOptions({ doc: new Y.Doc(), hooks: () => testHooks() });
  const extensions = (options.extensions ?? []).map((extension: AnyExtension) => {
    if (extension.name === "starterKit") return StarterKit.configure(extension.options);
    if (extension.name === "table") return Table.configure(extension.options);
    return extension;
  });
  const editor = new Editor({ element: document.body.appendChild(document.createElement("div")), ...options, extensions });
  stockEditors.push(editor);
  return editor;
}

/** The position just after the first occurrence of `word`. */
function after(editor: Editor, word: string): number {
  let found = -1;
  editor.state.doc.descendants((child, position) => {
    const index = child.isText ? (child.text ?? "").indexOf(word) : -1;
    if (found < 0 && index >= 0) found = position + index + word.length;
  });
  return found;
}

function linkTargets(editor: Editor): unknown[] {
  const targets: unknown[] = [];
  editor.state.doc.descendants((child) => {
    for (const mark of child.marks) if (mark.type.name === "link") targets.push(mark.attrs["href"]);
  });
  return targets;
}

describe("typing that skips the autolink and table plugins", () => {
  it("leaves the note as the stock plugins do: links typed, trailing spaces unlinked, tables, lists", () => {
    const editors = [mountEditor(new Y.Doc()), mountStockEditor()];
    const steps: [string, (editor: Editor) => void][] = [
      ["content", (editor) => editor.commands.setContent(content)],
      ["a link typed word by word", (editor) => (editor.commands.setTextSelection(after(editor, "start")), typeText(editor, " see https://example.com/a and"))],
      ["a link in brackets", (editor) => typeText(editor, " (example.org) x")],
      ["a word run into a link", (editor) => typeText(editor, " www.example.net")],
      ["a space after it", (editor) => typeText(editor, " ")],
      ["typing at a link's end", (editor) => (editor.commands.setTextSelection(after(editor, "example.com/a")), typeText(editor, "b c"))],
      ["a refused link", (editor) => typeText(editor, " javascript:alert(1) ")],
      ["a list item", (editor) => (editor.commands.setTextSelection(after(editor, "item")), typeText(editor, " mailto:me@example.com "))],
      ["a table cell", (editor) => (editor.commands.setTextSelection(after(editor, "c1")), typeText(editor, "x https://cell.example "))],
      ["a selection across cells typed over", (editor) => (editor.commands.setTextSelection({ from: after(editor, "h2") - 1, to: after(editor, "c2") }), typeText(editor, "y"))],
    ];
    const ran: string[] = [];
    for (const [name, step] of steps) {
      ran.push(name);
      for (const editor of editors) step(editor);
      const [ours, stock] = editors.map((editor) => ({ steps: ran.join(", "), doc: editor.getJSON(), selection: editor.state.selection.toJSON() }));
      expect(ours).toEqual(stock);
      if (name === "a table cell") expect(linkTargets(editors[0]!)).toEqual(["https://example.com/a", "mailto:me@example.com", "https://cell.example"]);
    }
  });

  it("counts only text inserted into text blocks as typing, and goes to the plugin for anything else", () => {
    const editor = mountEditor(new Y.Doc());
    editor.commands.setContent(content);
    const at = (word: string) => TextSelection.create(editor.state.doc, after(editor, word));
    const typing = (change: (tr: Transaction) => Transaction) => typedText([change(editor.state.tr)]);
    const cases: [string, ReturnType<typeof typedText>, boolean, boolean][] = [];
    const add = (name: string, change: (tr: Transaction) => Transaction) => {
      const typed = typing(change);
      const state = editor.state.apply(change(editor.state.tr));
      cases.push([name, typed, typed !== undefined && typesNoWhitespace(typed), typed !== undefined && typesOutsideTables(typed, state)]);
    };
    add("a word", (tr) => tr.setSelection(at("start")).insertText("abc"));
    add("a space", (tr) => tr.setSelection(at("start")).insertText(" "));
    add("a no-break space", (tr) => tr.setSelection(at("start")).insertText("a\u00a0"));
    add("in a list item", (tr) => tr.setSelection(at("item")).insertText("x"));
    add("in a table cell", (tr) => tr.setSelection(at("c1")).insertText("x"));
    add("over a selection", (tr) => tr.insertText("x", 2, 4));
    add("a split", (tr) => tr.split(3));
    add("a bold run", (tr) => tr.addMark(1, 3, editor.schema.marks["bold"]!.create()));
    add("a mention", (tr) => tr.insert(3, editor.schema.nodes["mention"]!.create({ entityType: "note", entityId: "n1", label: "A" })));
    add("a range left selected", (tr) => tr.insertText("x", 3).setSelection(TextSelection.create(tr.doc, 1, 3)));
    expect(cases.map(([name, typed, ...rest]) => [name, typed?.map((one) => one.text) ?? null, ...rest])).toEqual([
      ["a word", ["abc"], true, true],
      ["a space", [" "], false, true],
      ["a no-break space", ["a\u00a0"], false, true],
      ["in a list item", ["x"], true, true],
      ["in a table cell", ["x"], true, false],
      ["over a selection", null, false, false],
      ["a split", null, false, false],
      ["a bold run", null, false, false],
      ["a mention", null, false, false],
      ["a range left selected", ["x"], true, false],
    ]);
  });

  it("never asks the plugin about a word typed, and asks it once whitespace follows", () => {
    const editor = mountEditor(new Y.Doc());
    editor.commands.setContent(content);
    const append = vi.fn(() => undefined);
    const [plugin] = skippingTyping([new Plugin({ appendTransaction: append })], typesNoWhitespace);
    let state = EditorState.create({ doc: editor.state.doc, plugins: [plugin!] });
    const type = (typed: string) => {
      for (const character of typed) state = state.apply(state.tr.insertText(character, after(editor, "start")));
    };
    type("word");
    expect(append).not.toHaveBeenCalled();
    type(" ");
    expect(append).toHaveBeenCalledTimes(1);
    state = state.apply(state.tr.delete(1, 2));
    expect(append).toHaveBeenCalledTimes(2);
  });
});
