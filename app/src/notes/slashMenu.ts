import { Extension, type ChainedCommands, type Editor, type Range } from "@tiptap/core";
import { PluginKey } from "@tiptap/pm/state";
import Suggestion from "@tiptap/suggestion";
import { suggestionMenuRenderer } from "./suggestionMenu";

export interface SlashItem {
  id: string;
  label: string;
  hint: string;
  keywords: readonly string[];
  apply(chain: ChainedCommands): ChainedCommands;
}

export const slashItems: readonly SlashItem[] = [
  { id: "paragraph", label: "Text", hint: "Plain paragraph", keywords: ["paragraph", "text", "p"], apply: (c) => c.setParagraph() },
  { id: "heading-1", label: "Heading 1", hint: "#", keywords: ["h1", "heading", "title"], apply: (c) => c.setHeading({ level: 1 }) },
  { id: "heading-2", label: "Heading 2", hint: "##", keywords: ["h2", "heading"], apply: (c) => c.setHeading({ level: 2 }) },
  { id: "heading-3", label: "Heading 3", hint: "###", keywords: ["h3", "heading"], apply: (c) => c.setHeading({ level: 3 }) },
  { id: "bullet-list", label: "Bulleted list", hint: "-", keywords: ["bullet", "list", "ul"], apply: (c) => c.toggleBulletList() },
  {
    id: "ordered-list",
    label: "Numbered list",
    hint: "1.",
    keywords: ["number", "ordered", "list", "ol"],
    apply: (c) => c.toggleOrderedList(),
  },
  { id: "checklist", label: "Checklist", hint: "[ ]", keywords: ["todo", "task", "check", "checklist"], apply: (c) => c.toggleTaskList() },
  { id: "quote", label: "Quote", hint: ">", keywords: ["quote", "blockquote"], apply: (c) => c.toggleBlockquote() },
  { id: "code", label: "Code block", hint: "```", keywords: ["code", "pre"], apply: (c) => c.toggleCodeBlock() },
  { id: "divider", label: "Divider", hint: "---", keywords: ["divider", "hr", "rule", "line"], apply: (c) => c.setHorizontalRule() },
  {
    id: "table",
    label: "Table",
    hint: "3 x 3",
    keywords: ["table", "grid"],
    apply: (c) => c.insertTable({ rows: 3, cols: 3, withHeaderRow: true }),
  },
  { id: "toggle", label: "Toggle", hint: ">>", keywords: ["toggle", "details", "collapse"], apply: (c) => c.setDetails() },
  {
    id: "convert-task",
    label: "Convert item to task",
    hint: "Checklist item",
    keywords: ["task", "convert", "todo"],
    apply: (c) => c.convertChecklistItemToTask(),
  },
];

/** Items whose label contains the query or that have a keyword starting with it, in menu order. */
export function filterSlashItems(query: string): SlashItem[] {
  const wanted = query.trim().toLowerCase();
  if (wanted === "") return [...slashItems];
  return slashItems.filter(
    (item) => item.label.toLowerCase().includes(wanted) || item.keywords.some((keyword) => keyword.startsWith(wanted)),
  );
}

/** Removes "/" and the query even when the item does not apply where the caret is. */
export function runSlashItem(editor: Editor, range: Range, item: SlashItem): void {
  item.apply(editor.chain().focus().deleteRange(range)).run();
}

export const slashMenu = Extension.create({
  name: "slashMenu",

  addProseMirrorPlugins() {
    return [
      Suggestion<SlashItem, SlashItem>({
        editor: this.editor,
        pluginKey: new PluginKey("slashMenu"),
        char: "/",
        items: ({ query }) => filterSlashItems(query),
        command: ({ editor, range, props }) => runSlashItem(editor, range, props),
        render: suggestionMenuRenderer({ label: (item) => item.label, hint: (item) => item.hint }),
      }),
    ];
  },
});
