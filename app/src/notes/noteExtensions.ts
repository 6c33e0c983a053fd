import type { AnyExtension } from "@tiptap/core";
import { Details, DetailsContent, DetailsSummary } from "@tiptap/extension-details";
import { TaskItem, TaskList } from "@tiptap/extension-list";
import { Table, TableCell, TableHeader, TableRow } from "@tiptap/extension-table";
import StarterKit from "@tiptap/starter-kit";
import type * as Y from "yjs";
import { checklistToTask } from "./checklistToTask";
import { isAllowedLink } from "./linkPolicy";
import { markdownShortcuts } from "./markdownShortcuts";
import { mention } from "./mention";
import { mentionSuggest } from "./mentionSuggest";
import { noteCollaboration } from "./noteCollaboration";
import type { NoteEditorHooks } from "./noteEditorHooks";
import { noteFragmentName } from "./noteDocumentTree";
import { pasteSanitize } from "./pasteSanitize";
import { slashMenu } from "./slashMenu";
import { skippingTyping, typesNoWhitespace, typesOutsideTables } from "./typedText";

const linkedTaskItem = TaskItem.extend({
  addAttributes() {
    return {
      ...this.parent?.(),
      taskId: {
        default: null,
        // An item split off a linked one is a new item, not a second copy of the task.
        keepOnSplit: false,
        parseHTML: (element: HTMLElement) => element.getAttribute("data-task-id"),
        renderHTML: (attributes: Record<string, unknown>) =>
          typeof attributes["taskId"] === "string" ? { "data-task-id": attributes["taskId"] } : {},
      },
    };
  },
}).configure({ nested: true });

/**
 * The starter kit with its autolink left out while a key types a word: the plugin answers only
 * whitespace typed after a word, yet walks the whole note for each key.
 */
const noteStarterKit = StarterKit.extend({
  addExtensions() {
    return (this.parent?.() ?? []).map((extension) =>
      extension.name === "link"
        ? extension.extend({
            addProseMirrorPlugins() {
              return skippingTyping(this.parent?.() ?? [], typesNoWhitespace);
            },
          })
        : extension,
    );
  },
});

const noteTable = Table.extend({
  addProseMirrorPlugins() {
    return skippingTyping(this.parent?.() ?? [], typesOutsideTables);
  },
});

/** The note editor's extensions, in the order their rules and keymaps take precedence. */
export function noteExtensions({ doc, hooks }: { doc: Y.Doc; hooks: () => NoteEditorHooks }): AnyExtension[] {
  return [
    noteStarterKit.configure({
      undoRedo: false,
      heading: { levels: [1, 2, 3] },
      link: { openOnClick: false, autolink: true, isAllowedUri: (url) => isAllowedLink(url) },
    }),
    TaskList,
    linkedTaskItem,
    noteTable.configure({ resizable: false }),
    TableRow,
    TableHeader,
    TableCell,
    Details.configure({ persist: false }),
    DetailsSummary,
    DetailsContent,
    mention,
    noteCollaboration.configure({ document: doc, field: noteFragmentName }),
    mentionSuggest.configure({ hooks }),
    checklistToTask.configure({ hooks }),
    markdownShortcuts,
    slashMenu,
    pasteSanitize,
  ];
}
