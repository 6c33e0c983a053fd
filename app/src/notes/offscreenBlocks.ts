import { Extension } from "@tiptap/core";
import { Plugin, PluginKey, type EditorState, type Transaction } from "@tiptap/pm/state";
import { ReplaceStep } from "@tiptap/pm/transform";
import { Decoration, DecorationSet, type EditorView } from "@tiptap/pm/view";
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
/** Marks the caret's text block while its height is held, so typing lays out that block alone. */
const heldBlockClass = "note-held-block";

interface BlockRange {
  from: number;
  to: number;
}

interface HeldHeight {
  from: number;
  height: number;
}

interface SelectionBlocks {
  decorations: DecorationSet;
  /** The caret's top-level block, when the selection is a caret. */
  caret: BlockRange | null;
  held: HeldHeight | null;
}

type SelectionBlocksMeta = { hold: HeldHeight } | { release: true };

const selectionBlocksKey = new PluginKey<SelectionBlocks>("selectionBlocks");

function topLevelBlock(position: EditorState["selection"]["$head"]): BlockRange | null {
  return position.depth === 0 ? null : { from: position.before(1), to: position.after(1) };
}

function selectionBlockRanges(state: EditorState): BlockRange[] {
  const ranges: BlockRange[] = [];
  for (const end of [state.selection.$anchor, state.selection.$head]) {
    const block = topLevelBlock(end);
    if (block !== null && !ranges.some((range) => range.from === block.from)) ranges.push(block);
  }
  return ranges.sort((a, b) => a.from - b.from);
}

function decorate(state: EditorState, ranges: BlockRange[], held: HeldHeight | null): DecorationSet {
  return DecorationSet.create(
    state.doc,
    ranges.map(({ from, to }) =>
      held?.from === from
        ? Decoration.node(from, to, { class: `${selectionBlockClass} ${heldBlockClass}`, style: `height: ${held.height}px` })
        : Decoration.node(from, to, { class: selectionBlockClass }),
    ),
  );
}

/** Text typed or pasted inside the block, and nothing else: such a change can only make it taller. */
function onlyInsertsWithin(transaction: Transaction, block: BlockRange): boolean {
  let { from, to } = block;
  for (const step of transaction.steps) {
    if (!(step instanceof ReplaceStep) || step.from !== step.to || step.from <= from || step.from >= to) return false;
    const { slice } = step;
    if (slice.openStart !== 0 || slice.openEnd !== 0) return false;
    let inline = true;
    slice.content.forEach((node) => (inline &&= node.isInline));
    if (!inline) return false;
    const map = step.getMap();
    from = map.map(from, -1);
    to = map.map(to, 1);
  }
  return true;
}

function nextHeld(transaction: Transaction, previous: SelectionBlocks, caret: BlockRange | null): HeldHeight | null {
  const meta = transaction.getMeta(selectionBlocksKey) as SelectionBlocksMeta | undefined;
  if (meta !== undefined) return "hold" in meta && meta.hold.from === caret?.from ? meta.hold : null;
  const { held } = previous;
  if (held === null || caret === null || previous.caret === null) return null;
  if (!transaction.docChanged) return held.from === caret.from ? held : null;
  if (!onlyInsertsWithin(transaction, previous.caret)) return null;
  const from = transaction.mapping.map(held.from, -1);
  return from === caret.from ? { from, height: held.height } : null;
}

function sameRangesAs(set: DecorationSet, ranges: BlockRange[]): boolean {
  const found = set.find();
  return found.length === ranges.length && found.every((decoration, index) => decoration.from === ranges[index]!.from && decoration.to === ranges[index]!.to);
}

/** The caret's text block as the browser shows it, when it is one the styles may skip or hold. */
function caretTextBlock(view: EditorView, caret: BlockRange): HTMLElement | null {
  const node = view.nodeDOM(caret.from);
  if (!(node instanceof HTMLElement) || node.parentElement !== view.dom) return null;
  return ["P", "H1", "H2", "H3"].includes(node.nodeName) ? node : null;
}

/**
 * Keeps the caret's text block at its measured height, with its size and layout contained, so each
 * key makes the browser lay out that one block instead of every block of the note. The height is
 * measured anew whenever the block could have shrunk (anything but text added to it, a new block,
 * a change of width) and whenever its text outgrows it.
 */
/** The browser rounds the scroll height to whole pixels; a line more is far beyond this. */
const overflowSlackPx = 1;

function heightHolder(view: EditorView) {
  let pending = false;
  let width: number | undefined;

  // Not from inside the view's own update, where the other plugins have not seen that state yet;
  // what to send is decided then, on the block as it is by that time.
  const send = (decide: () => SelectionBlocksMeta | undefined) => {
    if (pending) return;
    pending = true;
    queueMicrotask(() => {
      pending = false;
      if (view.isDestroyed) return;
      const meta = decide();
      if (meta !== undefined) view.dispatch(view.state.tr.setMeta(selectionBlocksKey, meta).setMeta("addToHistory", false));
    });
  };

  /** The caret's block to hold at its height now, when there is one and it fits its content. */
  const measure = (): SelectionBlocksMeta | undefined => {
    const state = selectionBlocksKey.getState(view.state);
    if (state?.caret == null || state.held !== null) return undefined;
    const block = caretTextBlock(view, state.caret);
    if (block === null) return undefined;
    const { height } = block.getBoundingClientRect();
    // A block whose content overflows it even at its own height is left as it is.
    return block.scrollHeight <= height + overflowSlackPx ? { hold: { from: state.caret.from, height } } : undefined;
  };

  // Only while the editor has the focus, so opening a note never waits for a measure.
  const check = () => {
    const state = selectionBlocksKey.getState(view.state);
    if (state?.caret == null || !view.hasFocus()) return;
    const block = caretTextBlock(view, state.caret);
    if (block === null) return;
    if (state.held === null) send(measure);
    else if (block.scrollHeight > state.held.height + overflowSlackPx) send(() => ({ release: true }));
  };

  const release = () => send(() => (selectionBlocksKey.getState(view.state)?.held != null ? { release: true } : undefined));
  // The observer's first report gives the width without making the browser lay the note out.
  const resizes =
    typeof ResizeObserver === "undefined"
      ? undefined
      : new ResizeObserver(([entry]) => {
          const now = entry?.contentRect.width;
          if (width !== undefined && now !== width) release();
          width = now;
        });
  resizes?.observe(view.dom);
  document.fonts?.addEventListener("loadingdone", release);

  return {
    update: check,
    destroy() {
      resizes?.disconnect();
      document.fonts?.removeEventListener("loadingdone", release);
    },
  };
}

/**
 * Marks the blocks holding the selection and holds the caret's. A block the browser has not yet
 * judged near the screen is skipped, and typing in it then puts the caret back to the block's
 * start: a block made by Enter or a command and typed in at once must never be skipped. Kept as
 * plugin state so that moving within a block redraws nothing.
 */
export const selectionBlocksLaidOut = Extension.create({
  name: "selectionBlocksLaidOut",

  addProseMirrorPlugins() {
    return [
      new Plugin<SelectionBlocks>({
        key: selectionBlocksKey,
        state: {
          init(_, state) {
            const caret = state.selection.empty ? topLevelBlock(state.selection.$head) : null;
            return { decorations: decorate(state, selectionBlockRanges(state), null), caret, held: null };
          },
          apply(transaction, previous, _old, state) {
            const meta = transaction.getMeta(selectionBlocksKey) as SelectionBlocksMeta | undefined;
            if (!transaction.docChanged && !transaction.selectionSet && meta === undefined) return previous;
            const ranges = selectionBlockRanges(state);
            const caret = state.selection.empty ? topLevelBlock(state.selection.$head) : null;
            const held = nextHeld(transaction, previous, caret);
            const mapped = transaction.docChanged ? previous.decorations.map(transaction.mapping, state.doc) : previous.decorations;
            const keepsHeld = held !== null && previous.held !== null && held.height === previous.held.height;
            const unchanged = (held === null && previous.held === null) || keepsHeld;
            const decorations = unchanged && sameRangesAs(mapped, ranges) ? mapped : decorate(state, ranges, held);
            return { decorations, caret, held };
          },
        },
        props: {
          decorations: (state) => selectionBlocksKey.getState(state)?.decorations,
        },
        view: heightHolder,
      }),
    ];
  },
});
