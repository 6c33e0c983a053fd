import { describe, expect, it } from "vitest";
import * as Y from "yjs";
import { isAllowedLink } from "./linkPolicy";
import { noteDocumentTree } from "./noteDocumentTree";
import { noteMarkdown, notePlainText } from "./noteMarkdown";

type Spec = string | { text: string; marks?: Record<string, unknown> } | [string, Record<string, unknown>, ...Spec[]];

function build(spec: Spec): Y.XmlElement | Y.XmlText {
  if (typeof spec === "string" || !Array.isArray(spec)) {
    const text = new Y.XmlText();
    const run = typeof spec === "string" ? { text: spec } : spec;
    text.insert(0, run.text, run.marks ?? {});
    return text;
  }
  const [name, attrs, ...children] = spec;
  const element = new Y.XmlElement(name);
  for (const [key, value] of Object.entries(attrs)) element.setAttribute(key, value as string);
  element.insert(0, children.map(build));
  return element;
}

function docOf(...blocks: Spec[]): Y.Doc {
  const doc = new Y.Doc();
  doc.getXmlFragment("default").insert(0, blocks.map(build));
  return doc;
}

const p = (...children: Spec[]): Spec => ["paragraph", {}, ...children];
const item = (...children: Spec[]): Spec => ["listItem", {}, ...children];

describe("noteMarkdown and notePlainText", () => {
  it.each<{ name: string; blocks: Spec[]; markdown: string; plain: string }>([
    { name: "an empty document", blocks: [], markdown: "", plain: "" },
    { name: "only empty paragraphs and a rule", blocks: [p(), ["horizontalRule", {}], p()], markdown: "---\n", plain: "" },
    {
      name: "bold holding an asterisk, and code unescaped",
      blocks: [p({ text: "a*b", marks: { bold: {} } }), p({ text: "a*b", marks: { code: {} } })],
      markdown: "**a\\*b**\n\n`a*b`\n",
      plain: "a*b\na*b",
    },
    {
      name: "headings clamp their level",
      blocks: [["heading", { level: 3 }, "Three"], ["heading", { level: 9 }, "Nine"]],
      markdown: "### Three\n\n###### Nine\n",
      plain: "Three\nNine",
    },
    {
      name: "an ordered list from its start",
      blocks: [["orderedList", { start: 3 }, item(p("a")), item(p("b")), item(p("c"))]],
      markdown: "3. a\n4. b\n5. c\n",
      plain: "a\nb\nc",
    },
    {
      name: "a checked item's second paragraph indented by six",
      blocks: [["taskList", {}, ["taskItem", { checked: true }, p("first"), p("second")]]],
      markdown: "- [x] first\n\n      second\n",
      plain: "first\nsecond",
    },
    {
      name: "a mention, its label escaped",
      blocks: [p("see ", ["mention", { entityType: "task", entityId: "t1", label: "Buy [milk]" }])],
      markdown: "see [@Buy \\[milk\\]](orbalune://task/t1)\n",
      plain: "see @Buy [milk]",
    },
    {
      name: "a table cell of two paragraphs, one holding a bar",
      blocks: [
        ["table", {}, ["tableRow", {}, ["tableHeader", {}, p("a|b"), p("c")], ["tableHeader", {}, p("d")]], ["tableRow", {}, ["tableCell", {}, p("1")], ["tableCell", {}, p("2")]]],
      ],
      markdown: "| a\\|b c | d |\n| --- | --- |\n| 1 | 2 |\n",
      plain: "a|b c\td\n1\t2",
    },
    {
      name: "links: plain, with spaces and parentheses, and refused",
      blocks: [
        p({ text: "ok", marks: { link: { href: "https://x.test/a" } } }),
        p({ text: "odd", marks: { link: { href: "https://x.test/a (b) <c>" } } }),
        p({ text: "bad", marks: { link: { href: "javascript:alert(1)" } } }),
      ],
      markdown: "[ok](https://x.test/a)\n\n[odd](<https://x.test/a (b) %3Cc%3E>)\n\nbad\n",
      plain: "ok\nodd\nbad",
    },
    {
      name: "a code block holding backticks gets a longer fence",
      blocks: [["codeBlock", { language: "js" }, "a ``` b\nc"]],
      markdown: "````js\na ``` b\nc\n````\n",
      plain: "a ``` b\nc",
    },
    {
      name: "a blockquote and a hard break",
      blocks: [["blockquote", {}, p("one", ["hardBreak", {}], "two")]],
      markdown: "> one  \n> two\n",
      plain: "one\ntwo",
    },
    {
      name: "details",
      blocks: [["details", {}, ["detailsSummary", {}, "More"], ["detailsContent", {}, p("inside")]]],
      markdown: "<details>\n<summary>More</summary>\n\ninside\n\n</details>\n",
      plain: "More\ninside",
    },
  ])("$name", ({ blocks, markdown, plain }) => {
    const doc = docOf(...blocks);
    expect(noteMarkdown(doc)).toBe(markdown);
    expect(notePlainText(doc)).toBe(plain);
  });

  it("strips the overlap suffix of marks and drops embeds", () => {
    const doc = new Y.Doc();
    const text = new Y.XmlText();
    const paragraph = new Y.XmlElement("paragraph");
    paragraph.insert(0, [text]);
    doc.getXmlFragment("default").insert(0, [paragraph]);
    text.insert(0, "x", { "comment--ab+/=123": { id: 1 }, bold: {} });
    text.insertEmbed(1, { image: "y" });
    expect(noteDocumentTree(doc)).toEqual({
      type: "doc",
      content: [{ type: "paragraph", content: [{ type: "text", text: "x", marks: [{ type: "comment", attrs: { id: 1 } }, { type: "bold" }] }] }],
    });
  });

  it("reads plain text across a block's runs, without embeds or hooks", () => {
    const doc = docOf(p({ text: "bold", marks: { bold: {} } }, " plain ", { text: "link", marks: { link: { href: "https://x.test" } } }), p("kept"));
    const fragment = doc.getXmlFragment("default");
    const firstRun = (fragment.get(0) as Y.XmlElement).get(0) as Y.XmlText;
    firstRun.insertEmbed(2, { image: "y" });
    // Yjs stores hooks among elements, though its types leave them out.
    (fragment.get(1) as Y.XmlElement).insert(0, [new Y.XmlHook("widget") as unknown as Y.XmlElement]);
    expect(notePlainText(doc)).toBe("bold plain link\nkept");
  });
});

describe("isAllowedLink", () => {
  it.each([
    ["https://x.test", true],
    ["mailto:a@b.test", true],
    ["tel:+1", true],
    ["/notes/1", true],
    ["#top", true],
    ["  ", false],
    ["javascript:alert(1)", false],
    ["data:text/html,x", false],
    ["//evil.test", false],
    ["/\\evil.test", false],
    ["not a url", false],
  ])("%s → %s", (target, allowed) => {
    expect(isAllowedLink(target)).toBe(allowed);
  });
});
