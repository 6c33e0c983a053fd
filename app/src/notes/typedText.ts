import type { ResolvedPos } from "@tiptap/pm/model";
import { TextSelection, type EditorState, type Plugin, type Transaction } from "@tiptap/pm/state";
import { ReplaceStep } from "@tiptap/pm/transform";

/** Text a step inserted into a text block, with the place it went. */
export interface TypedText {
  text: string;
  /** Resolved on request: on a long note each resolution walks the blocks before it. */
  at(): ResolvedPos;
}

/**
 * What the transactions typed, when each of their steps only inserts text into a text block (as a
 * key does), removing nothing; otherwise undefined.
 */
export function typedText(transactions: readonly Transaction[]): TypedText[] | undefined {
  const typed: TypedText[] = [];
  for (const transaction of transactions) {
    for (const [index, step] of transaction.steps.entries()) {
      if (!(step instanceof ReplaceStep) || step.from !== step.to) return undefined;
      const { content, openStart, openEnd } = step.slice;
      if (openStart !== 0 || openEnd !== 0 || content.childCount === 0) return undefined;
      let text = "";
      for (let child = 0; child < content.childCount; child += 1) {
        const node = content.child(child);
        if (!node.isText) return undefined;
        text += node.text ?? "";
      }
      const before = transaction.docs[index]!;
      typed.push({ text, at: () => before.resolve(step.from) });
    }
  }
  return typed;
}

type AppendTransaction = (transactions: readonly Transaction[], oldState: EditorState, newState: EditorState) => Transaction | null | undefined;

/**
 * The plugins, each one's appended transaction left out for typing that `leavesAlone` says the
 * plugin would not answer anyway: on a long note such a plugin walks the whole document per key.
 */
export function skippingTyping(plugins: Plugin[], leavesAlone: (typed: TypedText[], newState: EditorState) => boolean): Plugin[] {
  for (const plugin of plugins) {
    const append = plugin.spec.appendTransaction as AppendTransaction | undefined;
    if (append === undefined) continue;
    plugin.spec.appendTransaction = (transactions, oldState, newState) => {
      const typed = typedText(transactions);
      if (typed !== undefined && leavesAlone(typed, newState)) return undefined;
      return append.call(plugin, transactions, oldState, newState);
    };
  }
  return plugins;
}

// The link extension's whitespace and more: a character wrongly counted here only sends the key to
// the plugin.
const whitespace = /[\s\u0000-\u0020\u00a0\u1680\u180e\u2000-\u2029\u205f\u3000]/u;

/** Autolink links a word once a whitespace character follows it: typing anything else leaves it. */
export function typesNoWhitespace(typed: TypedText[]): boolean {
  return typed.every(({ text }) => !whitespace.test(text));
}

/**
 * Table editing fixes the tables a change touched and moves a selection off cell boundaries:
 * text typed outside any table, leaving a caret, touches neither.
 */
export function typesOutsideTables(typed: TypedText[], newState: EditorState): boolean {
  const { selection } = newState;
  if (!(selection instanceof TextSelection) || !selection.empty) return false;
  return typed.every(({ at }) => {
    const position = at();
    for (let depth = position.depth; depth > 0; depth -= 1) {
      if (position.node(depth).type.spec["tableRole"] !== undefined) return false;
    }
    return true;
  });
}
