import { Extension, InputRule } from "@tiptap/core";

/** ">> " at the start of a block turns it into a toggle. */
export const markdownShortcuts = Extension.create({
  name: "markdownShortcuts",

  addInputRules() {
    return [
      new InputRule({
        find: /^\s*>>\s$/,
        handler: ({ range, chain }) => {
          chain().deleteRange(range).setDetails().run();
        },
      }),
    ];
  },
});
