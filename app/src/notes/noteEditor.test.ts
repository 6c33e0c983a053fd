// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import { remoteOrigin } from "../sync/noteChannel";
import { destroyEditors, mountEditor, testHooks, typeText } from "./noteEditorTesting";
import { selectionBlockClass } from "./offscreenBlocks";
import { sanitizePastedHtml } from "./pasteSanitize";

afterEach(destroyEditors);

describe("the note editor", () => {
  it.each([
    ["### ", "heading", "Title"],
    ["#### ", "paragraph", "#### Title"],
    [">> ", "details", "Title"],
  ])("typing %j makes a %s", (prefix, nodeType, text) => {
    const editor = mountEditor(new Y.Doc());
    editor.commands.focus("start");
    typeText(editor, `${prefix}Title`);
    const first = editor.state.doc.firstChild!;
    expect(first.type.name).toBe(nodeType);
    expect(first.textContent).toBe(text);
  });

  it("undoes its own edits and leaves a remote one in place", () => {
    const doc = new Y.Doc();
    const editor = mountEditor(doc);
    editor.commands.focus("start");
    typeText(editor, "mine");
    const remote = new Y.Doc();
    Y.applyUpdate(remote, Y.encodeStateAsUpdate(doc));
    const remoteText = remote.getXmlFragment("default").get(0) as Y.XmlElement;
    (remoteText.get(0) as Y.XmlText).insert(4, " theirs");
    Y.applyUpdate(doc, Y.encodeStateAsUpdate(remote, Y.encodeStateVector(doc)), remoteOrigin);
    expect(editor.getText()).toBe("mine theirs");
    editor.commands.undo();
    expect(editor.getText()).toBe(" theirs");
  });

  it("keeps the blocks holding the selection's ends marked, as the selection moves and blocks split", () => {
    const editor = mountEditor(new Y.Doc());
    const marked = () =>
      [...editor.view.dom.children].filter((block) => block.classList.contains(selectionBlockClass)).map((block) => block.textContent);
    editor.commands.focus("start");
    typeText(editor, "one");
    editor.commands.splitBlock();
    typeText(editor, "two");
    expect(marked()).toEqual(["two"]);
    editor.commands.splitBlock();
    editor.commands.setHeading({ level: 2 });
    typeText(editor, "three");
    expect(marked()).toEqual(["three"]);
    editor.commands.setTextSelection({ from: 2, to: 7 });
    expect(marked()).toEqual(["one", "two"]);
    editor.commands.setTextSelection(3);
    expect(marked()).toEqual(["one"]);
  });

  it("keeps links, mentions and task ids that pass, and drops what does not", () => {
    const editor = mountEditor(new Y.Doc());
    editor.commands.setContent(
      '<p><a href="javascript:alert(1)">bad</a> <a href="//evil.test">far</a> <a href="https://ok.test">ok</a> ' +
        '<span data-mention data-entity-type="task" data-entity-id="t1" data-label="Buy milk">@Buy milk</span> ' +
        '<span data-mention data-entity-type="virus" data-entity-id="x">@odd</span></p>' +
        '<ul data-type="taskList"><li data-type="taskItem" data-checked="true" data-task-id="task-9"><p>item</p></li></ul>',
      { errorOnInvalidContent: false },
    );
    const html = editor.getHTML();
    expect(html).not.toMatch(/javascript:|evil\.test/);
    expect(html).toContain('href="https://ok.test"');
    expect(html).toContain('<span data-mention="" class="note-mention" data-entity-type="task" data-entity-id="t1" data-label="Buy milk">@Buy milk</span>');
    expect(html).toContain('<span data-mention="" class="note-mention" data-entity-id="x" data-label="odd">@odd</span>');
    expect(html).toContain('data-task-id="task-9"');
    expect(editor.getText()).toContain("@Buy milk");
  });

  it("opens content from a newer version read-only, warns once, and never changes the document", async () => {
    const doc = new Y.Doc();
    const future = new Y.XmlElement("futureBlock");
    future.insert(0, [new Y.XmlText("from the future")]);
    const paragraph = new Y.XmlElement("paragraph");
    paragraph.insert(0, [new Y.XmlText("known")]);
    doc.getXmlFragment("default").insert(0, [paragraph, future]);
    const before = Y.encodeStateAsUpdate(doc);
    const updates = vi.fn();
    doc.on("update", updates);
    const unknownContent = vi.fn();

    const editor = mountEditor(doc, testHooks({ unknownContent }));
    // The binding renders the shared content after the editor's first turn.
    await new Promise((resolve) => setTimeout(resolve, 20));
    editor.commands.focus("end");
    typeText(editor, "typed");
    editor.commands.insertContent("<p>more</p>");

    expect(editor.isEditable).toBe(false);
    expect(unknownContent).toHaveBeenCalledTimes(1);
    expect(updates).not.toHaveBeenCalled();
    expect(Y.encodeStateAsUpdate(doc)).toEqual(before);
  });
});

describe("sanitizePastedHtml", () => {
  it.each([
    ['<img src="x" onerror="window.ran = 1">', "<img>"],
    ['<img src="https://ok.test/a.png" onerror="window.ran = 1">', '<img src="https://ok.test/a.png">'],
    ['<a href="javascript:alert(1)">x</a>', "<a>x</a>"],
    ['<a href="//evil.test">x</a>', "<a>x</a>"],
    ['<a href="https://ok.test" onclick="x()">x</a>', '<a href="https://ok.test">x</a>'],
    ['<p style="color:red" ONMOUSEOVER="x()">p</p>', "<p>p</p>"],
    ["<script>window.ran = 1</script><style>p{}</style><iframe></iframe><svg><a/></svg><p>kept</p>", "<p>kept</p>"],
    ['<form action="javascript:x"><button formaction="javascript:x">b</button></form><p>after</p>', "<p>after</p>"],
  ])("%s → %s", (html, clean) => {
    expect(sanitizePastedHtml(html)).toBe(clean);
  });

  it("runs nothing while parsing", async () => {
    (window as unknown as { ran?: number }).ran = 0;
    sanitizePastedHtml('<img src="x" onerror="window.ran = 1"><script>window.ran = 1</script>');
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect((window as unknown as { ran?: number }).ran).toBe(0);
  });
});
