// A note of about 1 MB: 10,000 paragraphs of text, every tenth block a three-item bullet list or
// a heading, and one 20-row table in the middle, built straight on the note's Yjs fragment.
import * as Y from "yjs";

const sentence = "Notes about the garden, the shed, the fence and the roses along the path";

function textNode(text: string, marks: Record<string, unknown> = {}): Y.XmlText {
  const run = new Y.XmlText();
  run.insert(0, text, marks);
  return run;
}

function element(name: string, children: (Y.XmlElement | Y.XmlText)[], attributes: Record<string, string> = {}): Y.XmlElement {
  const node = new Y.XmlElement(name);
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, value);
  node.insert(0, children);
  return node;
}

function paragraph(index: number): Y.XmlElement {
  return element("paragraph", [textNode(`${index}. ${sentence} `), textNode("in bold", { bold: true }), textNode(` and more text ${index}.`)]);
}

function table(): Y.XmlElement {
  const rows = [];
  for (let row = 0; row < 20; row += 1) {
    const cell = row === 0 ? "tableHeader" : "tableCell";
    rows.push(element("tableRow", [0, 1, 2].map((column) => element(cell, [element("paragraph", [textNode(`r${row} c${column}`)])]))));
  }
  return element("table", rows);
}

/** The blocks' count is about 10,000 paragraphs plus lists, headings and the table. */
export function largeNoteDoc(paragraphs = 10_000): Y.Doc {
  const doc = new Y.Doc();
  const blocks: Y.XmlElement[] = [];
  for (let index = 0; index < paragraphs; index += 1) {
    if (index === paragraphs / 2) blocks.push(table());
    if (index % 20 === 10) {
      blocks.push(element("bulletList", [1, 2, 3].map((item) => element("listItem", [element("paragraph", [textNode(`item ${item} of ${index}`)])]))));
    } else if (index % 20 === 0) {
      blocks.push(element("heading", [textNode(`Section ${index / 20}`)], { level: "2" }));
    }
    blocks.push(paragraph(index));
  }
  doc.getXmlFragment("default").insert(0, blocks);
  return doc;
}
