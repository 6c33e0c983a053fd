// A note's checklist task in the real program: the same note open in the main window and in a
// note window. A tick in one completes the task, the other window's item follows once the change
// notice reaches it, and then nothing more is written. Signed in by an account record and a
// refresh token in a keyring of the test's own; no service answers, so the program stays offline.
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import { rmSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { prepareDesktopHome, root, sleep, startKeyring } from "./accountSupport.mjs";
import { startApp } from "./harness.mjs";
import { buildProbe, injectProbe } from "./probe.mjs";

const Y = createRequire(join(root, "app/package.json"))("yjs");

const noteId = "0190a0b0-0000-7000-8000-00000000d35c";
const taskId = "0190a0b0-0000-7000-8000-00000000d7a5";
const created = Date.now();
const base = { createdAt: created, updatedAt: created, source: "local" };
const note = { ...base, id: noteId, title: "Desk trip", isPinned: false };
const task = { ...base, id: taskId, title: "Pack the charger", repeatFrom: "due", sortKey: "a0", reminders: [] };
const link = { ...base, id: "0190a0b0-0000-7000-8000-0000000011c0", from: { type: "note", id: noteId }, to: { type: "task", id: taskId }, kind: "attached" };

/** The note's stored document: one checklist item linked to the task, and one that is not. */
function checklistUpdate() {
  const doc = new Y.Doc();
  const list = new Y.XmlElement("taskList");
  const items = [["Pack the charger", taskId], ["Buy a plug", null]].map(([text, id]) => {
    const item = new Y.XmlElement("taskItem");
    item.setAttribute("checked", false);
    if (id !== null) item.setAttribute("taskId", id);
    const paragraph = new Y.XmlElement("paragraph");
    paragraph.insert(0, [new Y.XmlText(text)]);
    item.insert(0, [paragraph]);
    return item;
  });
  list.insert(0, items);
  doc.getXmlFragment("default").insert(0, [list]);
  return [...Y.encodeStateAsUpdate(doc)];
}

const noteWindow = `note-${noteId}`;
const linkedBox = 'document.querySelector(".note-editor li.is-task-linked input[type=checkbox]")';

describe("a checklist task in two windows of the desktop program", () => {
  let app, home, keyring;
  before(async () => {
    buildProbe();
    let env;
    ({ home, env } = prepareDesktopHome("orbalune-note-tasks-"));
    keyring = await startKeyring(home);
    app = await startApp({ dataHome: join(home, "data"), env });
    await app.waitFor(() => app.eval('return document.getElementById("root")?.childElementCount > 0'), "the app's start-up");
    await injectProbe(app, "main");
    await app.eval("return window.__probe.open({ migrate: true });");
    await app.eval(`return window.__probe.seed(${JSON.stringify({ notes: [note], tasks: [task], links: [link] })});`);
    await app.eval(`return window.__probe.adapter.exec("INSERT INTO note_updates (note_id, data, created_at) VALUES (?, ?, ?)",
      [${JSON.stringify(noteId)}, new Uint8Array(${JSON.stringify(checklistUpdate())}), ${created}]);`);
    await app.eval(`return window.__probe.storeRefreshToken("note-tasks-token");`);
    await app.eval(`
      localStorage.setItem("orbalune.account", JSON.stringify({ userId: "desk-user", isSignedIn: true }));
      localStorage.setItem("orbalune.onboarded", "1");
      location.assign(new URL("/notes/${noteId}", location.href).href);
      return true;`);
    await app.waitFor(() => app.eval(`return ${linkedBox} !== null`), "the note's linked item in the main window", 20000);
  });
  after(async () => {
    await app?.stop();
    keyring?.kill();
    if (home) rmSync(home, { recursive: true, force: true });
  });

  const stored = async () => {
    if (!(await app.eval("return typeof window.__probe === 'object'"))) await injectProbe(app, "main");
    await app.eval("if (window.__probe.adapter === undefined) await window.__probe.open(); return true;");
    const [row] = await app.eval(`return window.__probe.adapter.query("SELECT done_at, updated_at FROM tasks WHERE id = '${taskId}'");`);
    return row;
  };
  const isTicked = (window) => app.eval(`return ${linkedBox}?.checked ?? null`, window);
  const waitTicked = (window, ticked, what) => app.waitFor(async () => (await isTicked(window)) === ticked, what, 20000);

  test("a tick in either window completes or reopens the task, the other window follows, and the writes stop", async () => {
    await app.eval('document.querySelector("[aria-label=\\"Open in new window\\"]").click(); return true;');
    await app.waitFor(() => app.eval(`return ${linkedBox} !== null`, noteWindow), "the note window's linked item", 20000);
    assert.equal(await app.eval('return document.querySelectorAll(".note-editor .note-task-convert").length', noteWindow), 1);

    await app.eval(`${linkedBox}.click(); return true;`);
    const done = await app.waitFor(async () => {
      const row = await stored();
      return typeof row.done_at === "number" ? row : null;
    }, "the task completed", 20000);
    await waitTicked(noteWindow, true, "the note window's item ticked");
    await sleep(1500);
    assert.deepEqual(await stored(), done);
    assert.equal(await isTicked("main"), true);
    await app.screenshot("desktop-note-tasks-main.png");
    await app.screenshot("desktop-note-tasks-window.png", noteWindow);

    await app.eval(`${linkedBox}.click(); return true;`, noteWindow);
    const reopened = await app.waitFor(async () => {
      const row = await stored();
      return row.done_at === null ? row : null;
    }, "the task reopened", 20000);
    await waitTicked("main", false, "the main window's item unticked");
    await sleep(1500);
    assert.deepEqual(await stored(), reopened);
    assert.equal(await isTicked(noteWindow), false);
  });
});
