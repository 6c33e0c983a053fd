// Markdown and plain text of a note's document, for the export and the stored body text.
import * as Y from "yjs";
import { isAllowedLink } from "./linkPolicy";
import { noteDocumentTree, noteFragmentName, type NoteMark, type NoteNode } from "./noteDocumentTree";

export function noteMarkdown(doc: Y.Doc): string {
  const text = renderBlocks(noteDocumentTree(doc).content ?? []);
  return text === "" ? "" : `${text}\n`;
}

/** The text of every block on a line of its own, blank ones left out; table cells split by tabs. */
export function notePlainText(doc: Y.Doc): string {
  const entries: string[] = [];
  // Reads the shared types directly: building the neutral tree first costs more than the walk.
  for (const child of doc.getXmlFragment(noteFragmentName).toArray()) collectPlainEntries(child, entries);
  return entries.filter((entry) => entry.trim() !== "").join("\n");
}

function renderBlocks(nodes: readonly NoteNode[]): string {
  return nodes
    .map(renderBlock)
    .filter((block) => block !== "")
    .join("\n\n");
}

function textAttr(node: NoteNode, name: string): string | undefined {
  const value = node.attrs?.[name];
  return typeof value === "string" ? value : undefined;
}

function numberAttr(node: NoteNode, name: string): number | undefined {
  const value = node.attrs?.[name];
  if (typeof value === "number" && Number.isFinite(value)) return value;
  if (typeof value === "string" && /^-?\d+$/.test(value)) return Number(value);
  return undefined;
}

function renderBlock(node: NoteNode): string {
  const children = node.content ?? [];
  switch (node.type) {
    case "paragraph":
      return renderInline(children);
    case "heading": {
      const level = Math.min(6, Math.max(1, Math.trunc(numberAttr(node, "level") ?? 1)));
      return `${"#".repeat(level)} ${renderInline(children)}`;
    }
    case "bulletList":
      return renderItems(children, () => "- ");
    case "orderedList": {
      const start = numberAttr(node, "start") ?? 1;
      return renderItems(children, (index) => `${start + index}. `);
    }
    case "taskList":
      return renderItems(children, (_, item) => (item.attrs?.["checked"] === true ? "- [x] " : "- [ ] "));
    case "blockquote":
      return renderBlocks(children)
        .split("\n")
        .map((line) => (line === "" ? line : `> ${line}`))
        .join("\n");
    case "codeBlock": {
      const code = children.map((child) => child.text ?? "").join("");
      const fence = "`".repeat(Math.max(3, longestBacktickRun(code) + 1));
      return `${fence}${textAttr(node, "language") ?? ""}\n${code}\n${fence}`;
    }
    case "horizontalRule":
      return "---";
    case "table":
      return renderTable(children);
    case "details": {
      const summary = children.find((child) => child.type === "detailsSummary");
      const content = children.find((child) => child.type === "detailsContent");
      return `<details>\n<summary>${renderInline(summary?.content ?? [])}</summary>\n\n${renderBlocks(content?.content ?? [])}\n\n</details>`;
    }
    default:
      return children.some((child) => child.type === "text") ? renderInline(children) : renderBlocks(children);
  }
}

function longestBacktickRun(text: string): number {
  return Math.max(0, ...(text.match(/`+/g) ?? []).map((run) => run.length));
}

function renderItems(items: readonly NoteNode[], marker: (index: number, item: NoteNode) => string): string {
  return items
    .map((item, index) => {
      const body = renderBlocks(item.content ?? []);
      if (body === "") return "";
      const prefix = marker(index, item);
      const indent = " ".repeat(prefix.length);
      return body
        .split("\n")
        .map((line, lineIndex) => (lineIndex === 0 ? prefix + line : line === "" ? line : indent + line))
        .join("\n");
    })
    .join("\n");
}

function renderTable(rows: readonly NoteNode[]): string {
  if (rows.length === 0) return "";
  const cellsOf = (row: NoteNode) =>
    (row.content ?? []).map((cell) =>
      renderBlocks(cell.content ?? [])
        .replace(/\n+/g, " ")
        .replace(/\|/g, "\\|"),
    );
  const line = (cells: string[]) => `| ${cells.join(" | ")} |`;
  const [header, ...rest] = rows.map(cellsOf);
  return [line(header!), line(header!.map(() => "---")), ...rest.map(line)].join("\n");
}

function escapeText(text: string): string {
  return text.replace(/[\\`*_[\]~]/g, (character) => `\\${character}`);
}

function renderInline(nodes: readonly NoteNode[]): string {
  return nodes.map(renderInlineNode).join("");
}

function renderInlineNode(node: NoteNode): string {
  switch (node.type) {
    case "text": {
      const marks = node.marks ?? [];
      const isCode = marks.some((mark) => mark.type === "code");
      const text = node.text ?? "";
      return marks.reduce(applyMark, isCode ? text : escapeText(text));
    }
    case "mention": {
      const type = textAttr(node, "entityType") ?? "note";
      const id = textAttr(node, "entityId") ?? "";
      const label = textAttr(node, "label") ?? "";
      return `[@${escapeText(label)}](orbalune://${encodeURIComponent(type)}/${encodeURIComponent(id)})`;
    }
    case "hardBreak":
      return "  \n";
    default:
      return renderInline(node.content ?? []);
  }
}

function applyMark(text: string, mark: NoteMark): string {
  switch (mark.type) {
    case "bold":
      return `**${text}**`;
    case "italic":
      return `*${text}*`;
    case "strike":
      return `~~${text}~~`;
    case "code":
      return `\`${text}\``;
    case "underline":
      return `<u>${text}</u>`;
    case "link": {
      const href = typeof mark.attrs?.["href"] === "string" ? mark.attrs["href"] : "";
      // A target the editor would refuse to follow is kept as plain text, never as a live link.
      if (!isAllowedLink(href)) return text;
      return `[${text}](${markdownDestination(href)})`;
    }
    default:
      return text;
  }
}

/** A destination that cannot end the link early: spaces, parentheses or angle brackets get the <…> form. */
function markdownDestination(href: string): string {
  if (!/[\s()<>]/.test(href)) return href;
  return `<${href.replace(/</g, "%3C").replace(/>/g, "%3E").replace(/\n/g, "%0A")}>`;
}

type SharedNode = Y.XmlElement | Y.XmlText | Y.XmlHook;

const inlineNodeNames = new Set(["text", "mention", "hardBreak"]);

/** A text run's characters without its embeds, as the tree's text nodes hold them. */
function runText(run: Y.XmlText): string {
  return Y.Text.prototype.toString.call(run);
}

function isInlineOnly(children: readonly SharedNode[]): boolean {
  // Hooks are left out of the tree, so they never make a block mixed.
  return children.every((child) => !(child instanceof Y.XmlElement) || inlineNodeNames.has(child.nodeName));
}

function inlineText(children: readonly SharedNode[]): string {
  let text = "";
  for (const child of children) {
    if (child instanceof Y.XmlText) text += runText(child);
    else if (!(child instanceof Y.XmlElement) || child.nodeName === "text") continue;
    else if (child.nodeName === "mention") {
      const label: unknown = child.getAttribute("label");
      text += `@${typeof label === "string" ? label : ""}`;
    } else text += "\n";
  }
  return text;
}

/** Text beside blocks makes no line of its own: one empty entry per run, as the tree has one node per run. */
function emptyEntriesOfRuns(run: Y.XmlText): string[] {
  return (run.toDelta() as { insert: unknown }[]).filter((part) => typeof part.insert === "string").map(() => "");
}

function collectPlainEntries(node: SharedNode, entries: string[]): void {
  if (node instanceof Y.XmlText) {
    entries.push(...emptyEntriesOfRuns(node));
    return;
  }
  if (!(node instanceof Y.XmlElement)) return;
  const children = node.toArray();
  if (node.nodeName === "tableRow") {
    const cells = children.flatMap((cell) => {
      if (!(cell instanceof Y.XmlElement)) return cell instanceof Y.XmlText ? emptyEntriesOfRuns(cell) : [];
      const cellEntries: string[] = [];
      collectPlainEntries(cell, cellEntries);
      return [cellEntries.join(" ")];
    });
    entries.push(cells.join("\t"));
  } else if (isInlineOnly(children)) entries.push(inlineText(children));
  else for (const child of children) collectPlainEntries(child, entries);
}
