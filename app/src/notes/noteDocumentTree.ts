// A neutral tree of a note's document, read straight from its shared fragment so exports and body
// text need no editor.
import * as Y from "yjs";

export type AttributeValue = string | number | boolean | null | Record<string, unknown> | unknown[];

export interface NoteMark {
  type: string;
  attrs?: Record<string, unknown>;
}

export interface NoteNode {
  type: string;
  attrs?: Record<string, AttributeValue>;
  content?: NoteNode[];
  text?: string;
  marks?: NoteMark[];
}

export const noteFragmentName = "default";

// The editor binding suffixes marks that may overlap with "--" and eight base64 characters.
const overlapSuffix = /--[A-Za-z0-9+/=]{8}$/;

export function noteDocumentTree(doc: Y.Doc): NoteNode {
  const fragment = doc.getXmlFragment(noteFragmentName);
  return { type: "doc", ...withContent(fragment.toArray().flatMap(readNode)) };
}

function withContent(content: NoteNode[]): { content?: NoteNode[] } {
  return content.length > 0 ? { content } : {};
}

function readNode(item: Y.XmlElement | Y.XmlText | Y.XmlHook): NoteNode[] {
  if (item instanceof Y.XmlElement) {
    const attributes = item.getAttributes() as Record<string, AttributeValue | undefined>;
    const attrs: Record<string, AttributeValue> = {};
    for (const [name, value] of Object.entries(attributes)) if (value !== undefined) attrs[name] = value;
    return [
      {
        type: item.nodeName,
        ...(Object.keys(attrs).length > 0 && { attrs }),
        ...withContent(item.toArray().flatMap(readNode)),
      },
    ];
  }
  if (item instanceof Y.XmlText) return item.toDelta().flatMap(readRun);
  return [];
}

function readRun(run: { insert: unknown; attributes?: Record<string, unknown> }): NoteNode[] {
  if (typeof run.insert !== "string") return [];
  const marks = Object.entries(run.attributes ?? {}).map(([name, value]): NoteMark => {
    const type = name.replace(overlapSuffix, "");
    const isFilledObject = typeof value === "object" && value !== null && Object.keys(value).length > 0;
    return isFilledObject ? { type, attrs: value as Record<string, unknown> } : { type };
  });
  return [{ type: "text", text: run.insert, ...(marks.length > 0 && { marks }) }];
}
