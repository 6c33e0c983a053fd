// @vitest-environment jsdom
import type { Editor } from "@tiptap/core";
import type { Node as ProseMirrorNode } from "@tiptap/pm/model";
import { afterEach, describe, expect, it, vi } from "vitest";
import { yUndoPluginKey } from "@tiptap/y-tiptap";
import * as Y from "yjs";
import { remoteOrigin } from "../sync/noteChannel";
import { taskSyncMeta } from "./checklistToTask";
import { destroyEditors, mountEditor, pressKey, testHooks, typeText } from "./noteEditorTesting";

afterEach(destroyEditors);

function item(text: string, { checked = false, taskId }: { checked?: boolean; taskId?: string } = {}, nested = ""): string {
  const id = taskId === undefined ? "" : ` data-task-id="${taskId}"`;
  return `<li data-type="taskItem" data-checked="${checked}"${id}><p>${text}</p>${nested}</li>`;
}

function checklist(...items: string[]): string {
  return `<ul data-type="taskList">${items.join("")}</ul>`;
}

function items(editor: Editor): { pos: number; node: ProseMirrorNode }[] {
  const found: { pos: number; node: ProseMirrorNode }[] = [];
  editor.state.doc.descendants((node, pos) => {
    if (node.type.name === "taskItem") found.push({ pos, node });
  });
  return found;
}

function editorWith(html: string, hooks = testHooks()): Editor {
  const editor = mountEditor(new Y.Doc(), hooks);
  editor.commands.setContent(html);
  // The starting content is not an edit the tests may undo.
  (yUndoPluginKey.getState(editor.state) as { undoManager: Y.UndoManager }).undoManager.clear();
  return editor;
}

/** Ticks or unticks an item as a click on its box does: an ordinary edit. */
function tick(editor: Editor, pos: number, checked: boolean): void {
  editor.view.dispatch(editor.state.tr.setNodeAttribute(pos, "checked", checked));
}

describe("converting a checklist item", () => {
  it("links the innermost item at the caret, titled with all its text, and reports it once", () => {
    const convertToTask = vi.fn();
    const editor = editorWith(
      checklist(item("Plan <b>trip</b>", { checked: true }, checklist(item("  book hotel  ")))),
      testHooks({ convertToTask }),
    );
    const [outer, inner] = items(editor);
    editor.commands.setTextSelection(inner!.pos + 3);
    expect(editor.commands.convertChecklistItemToTask()).toBe(true);
    expect(convertToTask).toHaveBeenCalledWith({ taskId: expect.any(String), title: "book hotel", isChecked: false });
    const innerId = items(editor)[1]!.node.attrs["taskId"];
    expect(convertToTask.mock.calls[0]![0].taskId).toBe(innerId);

    expect(editor.commands.convertChecklistItemToTask(outer!.pos)).toBe(true);
    expect(convertToTask).toHaveBeenLastCalledWith({ taskId: expect.any(String), title: "Plan tripbook hotel", isChecked: true });

    // Already linked: nothing changes and nothing is reported.
    const before = editor.state.doc;
    expect(editor.commands.convertChecklistItemToTask(outer!.pos)).toBe(false);
    expect(editor.commands.convertChecklistItemToTask(inner!.pos + 3)).toBe(false);
    expect(editor.state.doc).toBe(before);
    expect(convertToTask).toHaveBeenCalledTimes(2);
  });

  it("gives an item split off a linked one no task of its own", () => {
    const editor = editorWith(checklist(item("Passport", { taskId: "t1", checked: true })));
    editor.commands.setTextSelection(items(editor)[0]!.pos + 10);
    pressKey(editor, "Enter");
    typeText(editor, "Tickets");
    expect(items(editor).map(({ node }) => [node.textContent, node.attrs["taskId"], node.attrs["checked"]])).toEqual([
      ["Passport", "t1", true],
      ["Tickets", null, false],
    ]);
  });

  it("fails outside a checklist, converts by Mod-Shift-t, and writes nothing while read-only", () => {
    const convertToTask = vi.fn();
    const editor = editorWith(`<p>plain</p>${checklist(item(""))}`, testHooks({ convertToTask }));
    editor.commands.setTextSelection(2);
    expect(editor.commands.convertChecklistItemToTask()).toBe(false);

    editor.setEditable(false);
    expect(editor.commands.convertChecklistItemToTask(items(editor)[0]!.pos)).toBe(false);
    expect(editor.view.dom.querySelectorAll(".note-task-convert")).toHaveLength(0);
    editor.setEditable(true);

    editor.commands.setTextSelection(items(editor)[0]!.pos + 2);
    const shortcut = new KeyboardEvent("keydown", { key: "t", ctrlKey: true, shiftKey: true, bubbles: true, cancelable: true });
    editor.view.dom.dispatchEvent(shortcut);
    expect(convertToTask).toHaveBeenCalledWith({ taskId: expect.any(String), title: "", isChecked: false });
    expect(items(editor)[0]!.node.attrs["taskId"]).toEqual(expect.any(String));
  });

  it("converts on a press of the item's button without moving the selection", () => {
    const convertToTask = vi.fn();
    const editor = editorWith(checklist(item("one"), item("two"), item("three", { taskId: "t3" })), testHooks({ convertToTask }));
    const buttons = editor.view.dom.querySelectorAll(".note-task-convert");
    expect(buttons).toHaveLength(2);
    expect(editor.view.dom.querySelectorAll("li.is-task-linked")).toHaveLength(1);
    const selection = editor.state.selection.toJSON();
    const press = new MouseEvent("mousedown", { bubbles: true, cancelable: true });
    buttons[1]!.dispatchEvent(press);
    expect(press.defaultPrevented).toBe(true);
    expect(convertToTask).toHaveBeenCalledWith(expect.objectContaining({ title: "two" }));
    expect(editor.state.selection.toJSON()).toEqual(selection);
    expect(editor.view.dom.querySelectorAll(".note-task-convert")).toHaveLength(1);
    expect(editor.view.dom.querySelectorAll("li.is-task-linked")).toHaveLength(2);
  });

  it("keeps buttons and marks matching the document through edits", () => {
    const editor = editorWith(checklist(item("alpha"), item("beta", { taskId: "b" }, checklist(item("gamma"))), item("delta")));
    const expectMatching = () => {
      const all = items(editor).map(({ node }) => node);
      const unlinked = all.filter((node) => typeof node.attrs["taskId"] !== "string").length;
      expect(editor.view.dom.querySelectorAll(".note-task-convert")).toHaveLength(unlinked);
      expect(editor.view.dom.querySelectorAll("li.is-task-linked")).toHaveLength(all.length - unlinked);
      for (const button of editor.view.dom.querySelectorAll(".note-task-convert")) {
        const owner = button.closest("li")!;
        expect(owner.hasAttribute("data-task-id")).toBe(false);
        expect(button.parentElement).toBe(owner.querySelector(":scope > div > p"));
      }
    };
    expectMatching();
    editor.commands.setTextSelection(items(editor)[0]!.pos + 7);
    pressKey(editor, "Enter");
    typeText(editor, "new one");
    expectMatching();
    editor.commands.convertChecklistItemToTask(items(editor)[2]!.pos + 2);
    expectMatching();
    // Delete a linked item with its nested item, then lift the last item out of the list.
    const beta = items(editor).find(({ node }) => node.attrs["taskId"] === "b")!;
    editor.commands.deleteRange({ from: beta.pos, to: beta.pos + beta.node.nodeSize });
    expectMatching();
    const last = items(editor).at(-1)!;
    editor.commands.setTextSelection(last.pos + 2);
    pressKey(editor, "Backspace");
    expectMatching();
    editor.commands.setContent(checklist(item("x", { taskId: "x" }), item("y")));
    expectMatching();
  });
});

describe("reporting ticks", () => {
  it("reports a changed tick after the transaction, the last of duplicate items counting", async () => {
    const taskItemChanged = vi.fn();
    const editor = editorWith(
      checklist(item("first copy", { taskId: "dup" }), item("solo", { taskId: "solo" }), item("last copy", { taskId: "dup" }), item("unlinked")),
      testHooks({ taskItemChanged }),
    );
    // Typing first: the maps a text edit carries over must still see the tick after it.
    editor.commands.setTextSelection(items(editor)[1]!.pos + 3);
    typeText(editor, "o");
    const [firstCopy, solo, lastCopy, unlinked] = items(editor);
    tick(editor, solo!.pos, true);
    expect(taskItemChanged).not.toHaveBeenCalled();
    await Promise.resolve();
    expect(taskItemChanged).toHaveBeenCalledWith({ taskId: "solo", isChecked: true });

    tick(editor, firstCopy!.pos, true);
    tick(editor, unlinked!.pos, true);
    await Promise.resolve();
    expect(taskItemChanged).toHaveBeenCalledTimes(1);
    tick(editor, lastCopy!.pos, true);
    await Promise.resolve();
    expect(taskItemChanged).toHaveBeenLastCalledWith({ taskId: "dup", isChecked: true });
  });

  it("skips its own task-sync writes and changes from other devices", async () => {
    const taskItemChanged = vi.fn();
    const doc = new Y.Doc();
    const editor = mountEditor(doc, testHooks({ taskItemChanged }));
    editor.commands.setContent(checklist(item("one", { taskId: "t1" }), item("two", { taskId: "t2" })));

    expect(editor.commands.setTaskItemChecked("t1", true)).toBe(true);
    expect(editor.commands.setTaskItemChecked("t1", true)).toBe(false);
    expect(editor.commands.setTaskItemChecked("missing", true)).toBe(false);
    editor.view.dispatch(editor.state.tr.setNodeAttribute(items(editor)[1]!.pos, "checked", true).setMeta(taskSyncMeta, true));

    const remote = new Y.Doc();
    Y.applyUpdate(remote, Y.encodeStateAsUpdate(doc));
    const remoteItem = (remote.getXmlFragment("default").get(0) as Y.XmlElement).get(0) as Y.XmlElement;
    remote.transact(() => remoteItem.setAttribute("checked", false as unknown as string));
    Y.applyUpdate(doc, Y.encodeStateAsUpdate(remote, Y.encodeStateVector(doc)), remoteOrigin);
    expect(items(editor)[0]!.node.attrs["checked"]).toBe(false);

    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(taskItemChanged).not.toHaveBeenCalled();
  });

  it("keeps a task's tick out of undo, and leaves the paused editor alone", () => {
    const editor = editorWith(checklist(item("one", { taskId: "t1" })));
    editor.commands.setTextSelection(items(editor)[0]!.pos + 5);
    typeText(editor, "!");
    editor.commands.setTaskItemChecked("t1", true);
    editor.commands.undo();
    expect(items(editor)[0]!.node.attrs["checked"]).toBe(true);
    expect(items(editor)[0]!.node.textContent).toBe("one");

    editor.setEditable(false);
    expect(editor.commands.setTaskItemChecked("t1", false)).toBe(false);
    expect(items(editor)[0]!.node.attrs["checked"]).toBe(true);
  });
});
