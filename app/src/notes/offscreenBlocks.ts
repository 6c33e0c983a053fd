import { Extension } from "@tiptap/core";
import { Plugin, PluginKey, type EditorState, type Transaction } from "@tiptap/pm/state";
import { Decoration, DecorationSet } from "@tiptap/pm/view";
import { isDesktop } from "../shell/desktop";

/**
 * Whether the browser may skip the layout of text blocks off screen. Not in the program's web view:
 * there skipping made each key's next frame several times slower on a long note.
 */
export function skipsOffscreenBlocks(): boolean {
  return !isDesktop();
}

/** Marks the top-level blocks that hold the selection's ends; the styles never skip those. */
export const selectionBlockClass = "note-selection-block";

const selectionBlocksKey = new PluginKey<DecorationSet>("selectionBlocks");

function selectionBlockRanges(state: EditorState): { from: number; to: number }[] {
  const ranges: { from: number; to: number }[] = [];
  for (const end of [state.selection.$anchor, state.selection.$head]) {
    if (end.depth === 0) continue;
    const from = end.before(1);
    if (ranges.some((range) => range.from === from)) continue;
    ranges.push({ from, to: end.after(1) });
  }
  return ranges.sort((a, b) => a.from - b.from);
}

function decorate(state: EditorState, ranges: { from: number; to: number }[]): DecorationSet {
  return DecorationSet.create(
    state.doc,
    ranges.map(({ from, to }) => Decoration.node(from, to, { class: selectionBlockClass })),
  );
}

function sameRanges(set: DecorationSet, ranges: { from: number; to: number }[]): boolean {
  const found = set.find();
  return found.length === ranges.length && found.every((decoration, index) => decoration.from === ranges[index]!.from && decoration.to === ranges[index]!.to);
}

/**
 * A block the browser has not yet judged near the screen is skipped, and typing in it then puts
 * the caret back to the block's start: a block made by Enter or a command and typed in at once
 * must never be skipped. Kept as plugin state so that moving within a block redraws nothing.
 */
export const selectionBlocksLaidOut = Extension.create({
  name: "selectionBlocksLaidOut",

  addProseMirrorPlugins() {
    return [
      new Plugin<DecorationSet>({
        key: selectionBlocksKey,
        state: {
          init: (_, state) => decorate(state, selectionBlockRanges(state)),
          apply(transaction: Transaction, previous, _old, state) {
            if (!transaction.docChanged && !transaction.selectionSet) return previous;
            const ranges = selectionBlockRanges(state);
            const kept = transaction.docChanged ? previous.map(transaction.mapping, state.doc) : previous;
            return sameRanges(kept, ranges) ? kept : decorate(state, ranges);
          },
        },
        props: {
          decorations: (state) => selectionBlocksKey.getState(state),
        },
      }),
    ];
  },
});
