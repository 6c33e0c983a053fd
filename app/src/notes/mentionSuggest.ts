import { Extension } from "@tiptap/core";
import { PluginKey } from "@tiptap/pm/state";
import Suggestion from "@tiptap/suggestion";
import type { MentionCandidate, NoteEditorHooks } from "./noteEditorHooks";
import { isMentionEntityType } from "./mention";
import { suggestionMenuRenderer } from "./suggestionMenu";

export interface MentionSuggestOptions {
  hooks: (() => NoteEditorHooks) | undefined;
}

/** The "@" menu: notes, tasks and events by title; choosing one inserts a mention and reports it. */
export const mentionSuggest = Extension.create<MentionSuggestOptions>({
  name: "mentionSuggest",

  addOptions() {
    return { hooks: undefined };
  },

  addProseMirrorPlugins() {
    const hooks = this.options.hooks;
    if (hooks === undefined) throw new Error("mention suggestion needs hooks");
    return [
      Suggestion<MentionCandidate, MentionCandidate>({
        editor: this.editor,
        pluginKey: new PluginKey("mentionSuggest"),
        char: "@",
        items: ({ query }) => hooks().searchMentions(query),
        command: ({ editor, range, props: candidate }) => {
          if (!isMentionEntityType(candidate.type)) return;
          editor
            .chain()
            .focus()
            .insertContentAt(range, [
              { type: "mention", attrs: { entityType: candidate.type, entityId: candidate.id, label: candidate.label } },
              { type: "text", text: " " },
            ])
            .run();
          hooks().mentioned(candidate);
        },
        render: suggestionMenuRenderer({ label: (candidate) => candidate.label, hint: (candidate) => candidate.type }),
      }),
    ];
  },
});
