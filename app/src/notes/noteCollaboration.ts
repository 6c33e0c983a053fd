import Collaboration from "@tiptap/extension-collaboration";
import { Node as ProseMirrorNode } from "@tiptap/pm/model";
import type { EditorState, Plugin, StateField } from "@tiptap/pm/state";
import type { EditorView } from "@tiptap/pm/view";
import {
  absolutePositionToRelativePosition,
  updateYFragment,
  ySyncPluginKey,
  yUndoPluginKey,
  type ProsemirrorBinding,
  type RelativeSelection,
  type SyncPluginState,
  type UndoPluginState,
} from "@tiptap/y-tiptap";
import * as Y from "yjs";

/*
 * The document binding walks the whole shared fragment from its start for every key: once to
 * compare it with the editor's document, and six times to turn the selection's ends into shared
 * positions. On a note of 10,000 blocks that is most of a key's script. The shortcuts below give
 * the binding's own results for the common case (one block changed, a caret in a block's text) by
 * going to that block directly, and leave every other case to the binding.
 */

type SharedChild = Y.XmlElement | Y.XmlText | Y.XmlHook;

// A fragment's top-level children as last listed: finding one by index in the fragment itself
// walks every block before it.
const listedChildren = new WeakMap<Y.XmlFragment, SharedChild[]>();

/** The shared element at `index` of the fragment when the binding maps it to `node`. */
function topLevelElement(binding: ProsemirrorBinding, index: number, node: ProseMirrorNode): Y.XmlElement | undefined {
  const isMapped = (child: SharedChild | undefined): child is Y.XmlElement =>
    child instanceof Y.XmlElement && child._item?.deleted === false && child._item.parent === binding.type && binding.mapping.get(child) === node;
  const listed = listedChildren.get(binding.type)?.[index];
  if (isMapped(listed)) return listed;
  const children = binding.type.toArray();
  listedChildren.set(binding.type, children);
  const child = children[index];
  return isMapped(child) ? child : undefined;
}

function elementAt(parent: Y.XmlFragment, index: number, node: ProseMirrorNode, binding: ProsemirrorBinding): Y.XmlElement | undefined {
  if (parent === binding.type) return topLevelElement(binding, index, node);
  const child = index < parent.length ? parent.get(index) : undefined;
  return child instanceof Y.XmlElement && binding.mapping.get(child) === node ? child : undefined;
}

/**
 * The shared position of `position` in `doc`, when it lies in the leading text run of a text block
 * whose every ancestor the binding maps to the shared element at the same index; otherwise
 * undefined. The binding's walk from the fragment's start ends at the same text run with the same
 * offset, as each block before it in the walk has the size of the block it maps to.
 */
export function textRunPosition(binding: ProsemirrorBinding, doc: ProseMirrorNode, position: number): Y.RelativePosition | undefined {
  if (position <= 0 || position >= doc.content.size) return undefined;
  const resolved = doc.resolve(position);
  if (resolved.depth === 0 || !resolved.parent.isTextblock) return undefined;
  let shared: Y.XmlFragment = binding.type;
  for (let depth = 0; depth < resolved.depth; depth += 1) {
    const child = elementAt(shared, resolved.index(depth), resolved.node(depth + 1), binding);
    if (child === undefined) return undefined;
    shared = child;
  }
  const first = shared._first;
  const run = first?.content instanceof Y.ContentType ? first.content.type : null;
  if (!(run instanceof Y.XmlText) || run._length < resolved.parentOffset) return undefined;
  return Y.createRelativePositionFromTypeIndex(run, resolved.parentOffset, -1);
}

function relativePosition(binding: ProsemirrorBinding, doc: ProseMirrorNode, position: number): Y.RelativePosition {
  return textRunPosition(binding, doc, position) ?? absolutePositionToRelativePosition(position, binding.type, binding.mapping);
}

/** The binding's `getRelativeSelection`, by the shortcut where it applies. */
export function relativeSelection(binding: ProsemirrorBinding, state: EditorState): RelativeSelection {
  const { selection } = state;
  const json = selection.toJSON() as { type?: unknown };
  const type = typeof json.type === "string" ? json.type : "text";
  return {
    type,
    depth: type === "nodeRange" && "depth" in selection && typeof selection.depth === "number" ? selection.depth : undefined,
    anchor: relativePosition(binding, state.doc, selection.anchor),
    head: relativePosition(binding, state.doc, selection.head),
    absAnchor: selection.anchor,
    absHead: selection.head,
  };
}

interface ChangedBlock {
  element: Y.XmlElement;
  node: ProseMirrorNode;
}

/**
 * The one top-level block of `doc` that differs from the document the binding wrote last, when the
 * shared fragment still holds that document and the changed block keeps its kind; "none" when
 * nothing differs; undefined when the binding must compare the whole fragment, as it does then
 * anyway. A remote change since the last write gives the blocks it touched new nodes, so more than
 * one block differs then.
 */
function onlyChangedBlock(binding: ProsemirrorBinding, doc: ProseMirrorNode): ChangedBlock | "none" | undefined {
  const written = binding.mapping.get(binding.type);
  if (!(written instanceof ProseMirrorNode) || written.childCount !== doc.childCount || binding.type.length !== doc.childCount) return undefined;
  let changed: number | undefined;
  for (let index = 0; index < doc.childCount; index += 1) {
    if (written.child(index) === doc.child(index)) continue;
    if (changed !== undefined) return undefined;
    changed = index;
  }
  if (changed === undefined) return "none";
  const element = topLevelElement(binding, changed, written.child(changed));
  const node = doc.child(changed);
  return element !== undefined && element.nodeName === node.type.name ? { element, node } : undefined;
}

/** The binding's two members the shortcuts replace. */
interface RewiredMembers {
  beforeAllTransactions: () => void;
  _prosemirrorChanged: (doc: ProseMirrorNode) => void;
}

/** Rewires one binding before its view starts, so that the shortcuts stand in for its walks. */
function shortcutBinding(binding: ProsemirrorBinding, isWritingLocalChange: () => boolean): void {
  const writeWholeFragment = binding._prosemirrorChanged.bind(binding);
  const rewired = binding as unknown as RewiredMembers;

  // Captured so that a remote change can put the caret back; a local change writes its own after
  // it, before anything reads it, so the capture is skipped then.
  rewired.beforeAllTransactions = () => {
    const view = binding.prosemirrorView;
    if (view === null || isWritingLocalChange() || binding.invalidContentError !== null || binding.beforeTransactionSelection !== null) return;
    binding.beforeTransactionSelection = relativeSelection(binding, view.state);
  };

  rewired._prosemirrorChanged = (doc) => {
    const view = binding.prosemirrorView;
    const sync = view === null ? undefined : ySyncPluginKey.getState(view.state);
    const changed = binding.invalidContentError === null && sync?.snapshot == null && sync?.prevSnapshot == null ? onlyChangedBlock(binding, doc) : undefined;
    if (view === null || changed === undefined) {
      writeWholeFragment(doc);
      return;
    }
    binding.doc.transact(() => {
      if (changed !== "none") updateYFragment(binding.doc, changed.element, changed.node, binding);
      binding.mapping.set(binding.type, doc);
      binding.beforeTransactionSelection = relativeSelection(binding, view.state);
    }, ySyncPluginKey);
  };
}

/** The sync plugin with its binding rewired, and told when its view writes a local change. */
function withShortcutSync(plugin: Plugin): void {
  const makeView = plugin.spec.view;
  if (makeView === undefined) return;
  plugin.spec.view = (view: EditorView) => {
    const binding = (ySyncPluginKey.getState(view.state) as SyncPluginState).binding;
    let isWriting = false;
    shortcutBinding(binding, () => isWriting);
    const pluginView = makeView(view);
    return {
      update(updated, previous) {
        isWriting = true;
        try {
          pluginView.update?.(updated, previous);
        } finally {
          isWriting = false;
        }
      },
      destroy: () => pluginView.destroy?.(),
    };
  };
}

/** The undo plugin, keeping the selection before each transaction by the shortcut. */
function withShortcutUndo(plugin: Plugin): void {
  const field = plugin.spec.state as StateField<UndoPluginState> | undefined;
  if (field === undefined) return;
  plugin.spec.state = {
    ...field,
    apply: (_transaction, value, oldState, state) => {
      const binding = (ySyncPluginKey.getState(state) as SyncPluginState | undefined)?.binding;
      return {
        ...value,
        prevSel: binding != null && binding.invalidContentError === null ? relativeSelection(binding, oldState) : value.prevSel,
        hasUndoOps: value.undoManager.undoStack.length > 0,
        hasRedoOps: value.undoManager.redoStack.length > 0,
      };
    },
  };
}

/** Collaboration on the note's shared document, with the binding's walks cut short on a long note. */
export const noteCollaboration = Collaboration.extend({
  addProseMirrorPlugins() {
    const plugins = this.parent?.() ?? [];
    for (const plugin of plugins) {
      if (plugin.spec.key === ySyncPluginKey) withShortcutSync(plugin);
      if (plugin.spec.key === yUndoPluginKey) withShortcutUndo(plugin);
    }
    return plugins;
  },
});
