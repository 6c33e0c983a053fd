// @vitest-environment jsdom
import type { Editor } from "@tiptap/core";
import { afterEach, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import type { MentionCandidate } from "./noteEditorHooks";
import { destroyEditors, mountEditor, pressKey, testHooks, typeText } from "./noteEditorTesting";
import { filterSlashItems, slashItems } from "./slashMenu";

afterEach(destroyEditors);

function menus(): HTMLElement[] {
  return Array.from(document.querySelectorAll<HTMLElement>(".note-suggest"));
}

function shownItems(): { label: string; hint: string; isActive: boolean }[] {
  return Array.from(document.querySelectorAll(".note-suggest-item")).map((item) => ({
    label: item.querySelector(".note-suggest-label")?.textContent ?? "",
    hint: item.querySelector(".note-suggest-hint")?.textContent ?? "",
    isActive: item.classList.contains("is-active"),
  }));
}

/** The menus draw after their item source answers, a few turns later. */
async function settle(): Promise<void> {
  await new Promise((resolve) => setTimeout(resolve, 0));
  await new Promise((resolve) => setTimeout(resolve, 0));
}

function editorWithText(hooks = testHooks()): Editor {
  const editor = mountEditor(new Y.Doc(), hooks);
  editor.commands.focus("start");
  return editor;
}

describe("the slash menu's filter", () => {
  it.each([
    ["", slashItems.map((item) => item.label)],
    ["tab", ["Table"]],
    ["  TAB ", ["Table"]],
    ["head", ["Heading 1", "Heading 2", "Heading 3"]],
    ["h1", ["Heading 1"]],
    ["todo", ["Checklist", "Convert item to task"]],
    ["list", ["Bulleted list", "Numbered list", "Checklist"]],
    // "ine" is inside "line" but a keyword only matches from its start.
    ["ine", []],
    ["zzz", []],
  ])("%j lists %j", (query, labels) => {
    expect(filterSlashItems(query).map((item) => item.label)).toEqual(labels);
  });
});

describe("the slash menu in the editor", () => {
  it("lists all 13 items with hints, narrows as one types, and runs the active item on Enter", async () => {
    const editor = editorWithText();
    typeText(editor, "/");
    await settle();
    expect(menus()).toHaveLength(1);
    expect(shownItems()).toHaveLength(13);
    expect(shownItems()[0]).toEqual({ label: "Text", hint: "Plain paragraph", isActive: true });

    typeText(editor, "tab");
    await settle();
    expect(shownItems().map((item) => item.label)).toEqual(["Table"]);
    expect(pressKey(editor, "Enter")).toBe(true);
    await settle();
    const table = editor.state.doc.firstChild!;
    expect(table.type.name).toBe("table");
    expect(table.childCount).toBe(3);
    expect(table.firstChild!.firstChild!.type.name).toBe("tableHeader");
    expect(editor.getText()).not.toContain("/tab");
    expect(menus()).toHaveLength(0);
  });

  it("wraps the arrows, resets the active item on each query, and Escape closes", async () => {
    const editor = editorWithText();
    typeText(editor, "/");
    await settle();
    pressKey(editor, "ArrowUp");
    expect(shownItems().findIndex((item) => item.isActive)).toBe(12);
    pressKey(editor, "ArrowDown");
    pressKey(editor, "ArrowDown");
    expect(shownItems().findIndex((item) => item.isActive)).toBe(1);
    typeText(editor, "h");
    await settle();
    expect(shownItems().findIndex((item) => item.isActive)).toBe(0);
    expect(pressKey(editor, "Escape")).toBe(true);
    await settle();
    expect(menus()).toHaveLength(0);
    expect(editor.getText()).toBe("/h");
  });

  it("shows No results and lets Enter reach the editor as a new line", async () => {
    const editor = editorWithText();
    typeText(editor, "/zzz");
    await settle();
    expect(document.querySelector(".note-suggest-empty")?.textContent).toBe("No results");
    expect(pressKey(editor, "ArrowDown")).toBe(false);
    expect(pressKey(editor, "Enter")).toBe(true);
    expect(editor.state.doc.childCount).toBe(2);
    expect(editor.state.doc.firstChild!.textContent).toBe("/zzz");
  });

  it("removes the trigger even when the item does not apply, and runs on a mouse press", async () => {
    const convertToTask = vi.fn();
    const editor = editorWithText(testHooks({ convertToTask }));
    typeText(editor, "Plain /convert");
    await settle();
    const item = document.querySelector(".note-suggest-item")!;
    const press = new MouseEvent("mousedown", { bubbles: true, cancelable: true });
    item.dispatchEvent(press);
    expect(press.defaultPrevented).toBe(true);
    await settle();
    expect(editor.getText()).toBe("Plain ");
    expect(convertToTask).not.toHaveBeenCalled();
    expect(menus()).toHaveLength(0);
  });

  it("leaves no menu behind when the editor goes away", async () => {
    const editor = editorWithText();
    typeText(editor, "/");
    await settle();
    expect(menus()).toHaveLength(1);
    editor.destroy();
    expect(menus()).toHaveLength(0);
  });
});

describe("the mention menu", () => {
  const candidates: MentionCandidate[] = [
    { type: "note", id: "n1", label: "Budget" },
    { type: "task", id: "t1", label: "Buy milk" },
    { type: "event", id: "e1", label: "Bus trip" },
  ];

  it("opens at the start or after a space, never inside a word", async () => {
    const searchMentions = vi.fn(async () => candidates);
    const editor = editorWithText(testHooks({ searchMentions }));
    typeText(editor, "mail@bu");
    await settle();
    expect(menus()).toHaveLength(0);
    typeText(editor, " @bu");
    await settle();
    expect(searchMentions).toHaveBeenLastCalledWith("bu");
    expect(shownItems()).toEqual([
      { label: "Budget", hint: "note", isActive: true },
      { label: "Buy milk", hint: "task", isActive: false },
      { label: "Bus trip", hint: "event", isActive: false },
    ]);
  });

  it("inserts the chosen mention and one space, then reports it", async () => {
    const mentioned = vi.fn();
    const editor = editorWithText(testHooks({ searchMentions: async () => candidates, mentioned }));
    typeText(editor, "See @bu");
    await settle();
    pressKey(editor, "ArrowDown");
    pressKey(editor, "Tab");
    await settle();
    expect(editor.getText()).toBe("See @Buy milk ");
    expect(editor.getJSON().content![0]!.content).toContainEqual({
      type: "mention",
      attrs: { entityType: "task", entityId: "t1", label: "Buy milk" },
    });
    expect(mentioned).toHaveBeenCalledWith(candidates[1]);
    typeText(editor, "x");
    expect(editor.getText()).toBe("See @Buy milk x");
  });

  it("keeps only known types in pasted mentions, and a paste reports no mention", () => {
    const mentioned = vi.fn();
    const editor = editorWithText(testHooks({ mentioned }));
    editor.view.pasteHTML(
      '<p><span data-mention data-entity-type="task" data-entity-id="t1" data-label="Buy milk">@Buy milk</span> ' +
        '<span data-mention data-entity-type="virus" data-entity-id="x" data-label="odd">@odd</span></p>',
      // jsdom has no clipboard events.
      new Event("paste") as ClipboardEvent,
    );
    const pasted: unknown[] = [];
    editor.state.doc.descendants((node) => {
      if (node.type.name === "mention") pasted.push(node.attrs);
    });
    expect(pasted).toEqual([
      { entityType: "task", entityId: "t1", label: "Buy milk" },
      { entityType: null, entityId: "x", label: "odd" },
    ]);
    expect(mentioned).not.toHaveBeenCalled();
  });

  it("shows only the latest search's answer", async () => {
    const answers = new Map<string, (found: MentionCandidate[]) => void>();
    const searchMentions = (query: string) => new Promise<MentionCandidate[]>((resolve) => answers.set(query, resolve));
    const editor = editorWithText(testHooks({ searchMentions }));
    typeText(editor, "@b");
    await settle();
    typeText(editor, "u");
    await settle();
    answers.get("bu")!([candidates[1]!]);
    await settle();
    answers.get("b")!(candidates);
    await settle();
    expect(shownItems().map((item) => item.label)).toEqual(["Buy milk"]);
    expect(menus()).toHaveLength(1);
  });
});
