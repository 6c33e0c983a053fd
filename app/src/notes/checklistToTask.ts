import { Extension } from "@tiptap/core";
import type { Node as ProseMirrorNode } from "@tiptap/pm/model";
import { Plugin, PluginKey, type EditorState, type Transaction } from "@tiptap/pm/state";
import { AddMarkStep, AttrStep, RemoveMarkStep, ReplaceStep } from "@tiptap/pm/transform";
import { Decoration, DecorationSet } from "@tiptap/pm/view";
import { ySyncPluginKey } from "@tiptap/y-tiptap";
import { newEntityId } from "../recurrence/ids";
import type { NoteEditorHooks } from "./noteEditorHooks";

declare module "@tiptap/core" {
  interface Commands<ReturnType> {
    checklistToTask: {
      /** Links the checklist item at the position (or the selection) to a new task. */
      convertChecklistItemToTask: (pos?: number) => ReturnType;
      /** Checks or unchecks the last item linked to the task. */
      setTaskItemChecked: (taskId: string, checked: boolean) => ReturnType;
    };
  }
}

export interface ChecklistToTaskOptions {
  hooks: (() => NoteEditorHooks) | undefined;
}

/** Marks transactions made to keep items and tasks in step; they are never reported back. */
export const taskSyncMeta = "taskSync";

const itemTypeName = "taskItem";
export const checklistToTaskKey = new PluginKey<DecorationSet>("checklistToTask");

function isTaskItem(node: ProseMirrorNode): boolean {
  return node.type.name === itemTypeName;
}

function taskIdOf(node: ProseMirrorNode): string | undefined {
  const taskId: unknown = node.attrs["taskId"];
  return typeof taskId === "string" ? taskId : undefined;
}

/** The innermost checklist item holding `pos`, else (when asked for a position) the one starting there. */
function findItem(doc: ProseMirrorNode, pos: number | undefined, selectionFrom: number) {
  const at = pos ?? selectionFrom;
  if (at < 0 || at > doc.content.size) return undefined;
  const $at = doc.resolve(at);
  for (let depth = $at.depth; depth > 0; depth -= 1) {
    const node = $at.node(depth);
    if (isTaskItem(node)) return { node, pos: $at.before(depth) };
  }
  if (pos === undefined) return undefined;
  const starting = doc.nodeAt(pos);
  return starting !== null && isTaskItem(starting) ? { node: starting, pos } : undefined;
}

const checkedMaps = new WeakMap<ProseMirrorNode, Map<string, boolean>>();

/** Checked state by task id; when items share an id, the last one in the document counts. */
export function checkedByTaskId(doc: ProseMirrorNode): Map<string, boolean> {
  const cached = checkedMaps.get(doc);
  if (cached !== undefined) return cached;
  const checked = new Map<string, boolean>();
  doc.descendants((node) => {
    const taskId = isTaskItem(node) ? taskIdOf(node) : undefined;
    if (taskId !== undefined) checked.set(taskId, node.attrs["checked"] === true);
    return !node.isTextblock;
  });
  checkedMaps.set(doc, checked);
  return checked;
}

/** True when every step only edits text within one textblock, which leaves every item's id and tick alone. */
function isTextOnly(tr: Transaction): boolean {
  return tr.steps.every((step, index) => {
    if (step instanceof AddMarkStep || step instanceof RemoveMarkStep) return true;
    if (!(step instanceof ReplaceStep)) return false;
    const { slice } = step;
    if (slice.openStart !== 0 || slice.openEnd !== 0) return false;
    let isInline = true;
    slice.content.forEach((node) => {
      if (!node.isInline) isInline = false;
    });
    const before = tr.docs[index]!;
    const $from = before.resolve(step.from);
    return isInline && $from.parent.isTextblock && $from.sameParent(before.resolve(step.to));
  });
}

/** The items whose checked state a transaction changed, ready to report; none for sync and binding changes. */
export function changedTaskItems(tr: Transaction): { taskId: string; isChecked: boolean }[] {
  if (!tr.docChanged || tr.getMeta(taskSyncMeta) === true) return [];
  const binding = tr.getMeta(ySyncPluginKey) as { isChangeOrigin?: boolean } | undefined;
  if (binding?.isChangeOrigin === true) return [];
  const before = checkedByTaskId(tr.before);
  if (isTextOnly(tr)) {
    // Typing needs no walk over a long note.
    checkedMaps.set(tr.doc, before);
    return [];
  }
  const after = checkedByTaskId(tr.doc);
  const changed: { taskId: string; isChecked: boolean }[] = [];
  for (const [taskId, isChecked] of after) {
    const was = before.get(taskId);
    if (was !== undefined && was !== isChecked) changed.push({ taskId, isChecked });
  }
  return changed;
}

function convertButton(onPress: (pos: number) => void): (view: unknown, getPos: () => number | undefined) => HTMLElement {
  return (_view, getPos) => {
    const button = document.createElement("button");
    button.type = "button";
    button.className = "note-task-convert";
    button.contentEditable = "false";
    button.tabIndex = -1;
    button.textContent = "Convert to task";
    button.addEventListener("mousedown", (event) => {
      event.preventDefault();
      event.stopPropagation();
      const pos = getPos();
      if (pos !== undefined) onPress(pos);
    });
    return button;
  };
}

function itemDecorations(item: ProseMirrorNode, pos: number, onPress: (pos: number) => void): Decoration[] {
  if (taskIdOf(item) !== undefined) return [Decoration.node(pos, pos + item.nodeSize, { class: "is-task-linked" })];
  const first = item.firstChild;
  if (first === null || !first.isTextblock) return [];
  return [
    Decoration.widget(pos + 2 + first.content.size, convertButton(onPress), {
      side: 1,
      ignoreSelection: true,
      stopEvent: () => true,
      key: "note-task-convert",
    }),
  ];
}

/** Every item in [from, to] and everything nested in it. */
function decorationsBetween(doc: ProseMirrorNode, from: number, to: number, onPress: (pos: number) => void): Decoration[] {
  const found: Decoration[] = [];
  doc.nodesBetween(from, to, (node, pos) => {
    if (isTaskItem(node)) found.push(...itemDecorations(node, pos, onPress));
    return !node.isTextblock;
  });
  return found;
}

/** Ranges of the new document a transaction touched, attribute changes included. */
function changedRanges(tr: Transaction): [number, number][] {
  const ranges: [number, number][] = [];
  tr.steps.forEach((step, index) => {
    const after = tr.mapping.slice(index + 1);
    if (step instanceof AttrStep) {
      const pos = after.map(step.pos);
      ranges.push([pos, pos + 1]);
      return;
    }
    step.getMap().forEach((_oldStart, _oldEnd, newStart, newEnd) => {
      ranges.push([after.map(newStart, -1), after.map(newEnd, 1)]);
    });
  });
  return ranges;
}

/** Maps the set through the change and redraws only the outermost items it touched. */
function updateDecorations(set: DecorationSet, tr: Transaction, onPress: (pos: number) => void): DecorationSet {
  const doc = tr.doc;
  let next = set.map(tr.mapping, doc);
  const stale: Decoration[] = [];
  const fresh: Decoration[] = [];
  for (const [from, to] of changedRanges(tr)) {
    // One position more each side: a button at a paragraph's end sits just inside its closing token.
    const start = Math.max(0, Math.min(from, to) - 1);
    const end = Math.min(doc.content.size, Math.max(from, to) + 1);
    stale.push(...next.find(start, end).filter((decoration) => decoration.from === decoration.to));
    doc.nodesBetween(start, end, (node, pos) => {
      if (!isTaskItem(node)) return !node.isTextblock;
      const itemEnd = pos + node.nodeSize;
      stale.push(...next.find(pos, itemEnd).filter((decoration) => decoration.from >= pos && decoration.to <= itemEnd));
      fresh.push(...decorationsBetween(doc, pos, itemEnd, onPress));
      return false;
    });
  }
  if (stale.length > 0) next = next.remove(stale);
  if (fresh.length > 0) next = next.add(doc, fresh);
  return next;
}

function caretItemDecoration(state: EditorState): Decoration | undefined {
  const { $from } = state.selection;
  for (let depth = $from.depth; depth > 0; depth -= 1) {
    if (isTaskItem($from.node(depth))) {
      const pos = $from.before(depth);
      return Decoration.node(pos, pos + $from.node(depth).nodeSize, { class: "has-caret" });
    }
  }
  return undefined;
}

function markedForTaskSync(tr: Transaction): Transaction {
  // A check that mirrors a task is not the user's own edit: undoing it would part item from task.
  return tr.setMeta(taskSyncMeta, true).setMeta("addToHistory", false);
}

/**
 * Checklist items that are tasks: conversion, the buttons and marks that show it, and reporting of
 * ticks to the page. A read-only editor is never written by these commands.
 */
export const checklistToTask = Extension.create<ChecklistToTaskOptions>({
  name: "checklistToTask",

  addOptions() {
    return { hooks: undefined };
  },

  addCommands() {
    return {
      convertChecklistItemToTask:
        (pos) =>
        ({ tr, dispatch, editor }) => {
          const hooks = this.options.hooks;
          if (hooks === undefined || !editor.isEditable) return false;
          const item = findItem(tr.doc, pos, tr.selection.from);
          if (item === undefined || taskIdOf(item.node) !== undefined) return false;
          if (dispatch === undefined) return true;
          const taskId = newEntityId();
          markedForTaskSync(tr.setNodeAttribute(item.pos, "taskId", taskId));
          hooks().convertToTask({ taskId, title: item.node.textContent.trim(), isChecked: item.node.attrs["checked"] === true });
          return true;
        },
      setTaskItemChecked:
        (taskId, checked) =>
        ({ tr, dispatch, editor }) => {
          if (!editor.isEditable) return false;
          let found: { node: ProseMirrorNode; pos: number } | undefined;
          tr.doc.descendants((node, pos) => {
            if (isTaskItem(node) && taskIdOf(node) === taskId) found = { node, pos };
            return !node.isTextblock;
          });
          if (found === undefined || (found.node.attrs["checked"] === true) === checked) return false;
          if (dispatch !== undefined) markedForTaskSync(tr.setNodeAttribute(found.pos, "checked", checked));
          return true;
        },
    };
  },

  addKeyboardShortcuts() {
    return { "Mod-Shift-t": () => this.editor.commands.convertChecklistItemToTask() };
  },

  addProseMirrorPlugins() {
    if (this.options.hooks === undefined) throw new Error("checklist conversion needs hooks");
    const editor = this.editor;
    const onPress = (pos: number) => {
      editor.commands.convertChecklistItemToTask(pos);
    };
    return [
      new Plugin<DecorationSet>({
        key: checklistToTaskKey,
        state: {
          init: (_config, state) => DecorationSet.create(state.doc, decorationsBetween(state.doc, 0, state.doc.content.size, onPress)),
          apply: (tr, set) => (tr.docChanged ? updateDecorations(set, tr, onPress) : set),
        },
        props: {
          decorations(state) {
            if (!editor.isEditable) return DecorationSet.empty;
            const set = checklistToTaskKey.getState(state) ?? DecorationSet.empty;
            const caret = caretItemDecoration(state);
            return caret === undefined ? set : set.add(state.doc, [caret]);
          },
        },
      }),
    ];
  },

  onTransaction({ transaction, appendedTransactions }) {
    const hooks = this.options.hooks;
    if (hooks === undefined) return;
    const changed = [transaction, ...appendedTransactions].flatMap(changedTaskItems);
    if (changed.length === 0) return;
    queueMicrotask(() => {
      for (const item of changed) hooks().taskItemChanged(item);
    });
  },
});
