// Note windows of the real program, opened through the bridge from the main window's page:
// one window per note at its size and route, focused rather than rebuilt when asked again, held
// to its smallest size by the window manager, closed by its own trash, and typing there reaching
// the main window's list. Signed in through the browser hand-over against the dev service.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { rmSync, statSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { prepareDesktopHome, signInThroughBrowser, sleep, startAccountWorld } from "./accountSupport.mjs";
import { screenshotFolder } from "./harness.mjs";

describe("note windows of the desktop program", () => {
  let home, env, world, app;
  const email = `note-windows-${Date.now()}@example.com`;
  let noteId;

  before(async () => {
    ({ home, env } = prepareDesktopHome("orbalune-notewin-"));
    world = await startAccountWorld(home, env);
    ({ app } = world);
  });
  after(async () => {
    await world?.stop();
    if (home) rmSync(home, { recursive: true, force: true });
  });

  /** What the main window's page asks: the bridge's reply, or its error text. */
  const openFromMain = (id) =>
    app.eval(`return window.__webshell.invoke("open_note_window", { noteId: ${JSON.stringify(id)} }).then((value) => ({ value }), (error) => ({ error }))`);
  const labels = async () => (await app.request({ op: "windows" })).value;
  const noteLabels = async () => (await labels()).filter((label) => label.startsWith("note-"));
  const shown = (label, selector) =>
    app.eval(`return document.querySelector(${JSON.stringify(selector)})?.textContent ?? null`, label);
  /** The X window of the one note window there is (each is titled "Note"). */
  const xWindowOfNote = () =>
    app.waitFor(() => {
      // A search may trip over a window that is just going away; it is asked again.
      const ids = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Note$"], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] })
        .trim().split("\n");
      return ids.length === 1 ? ids[0] : null;
    }, "the one visible note window");
  /**
   * Waits until the window has refreshed its access token and stored the rotated refresh token.
   * Each refresh spends the stored token; a window closed between the two would leave a spent
   * one behind, and the next window's refresh would end the session.
   */
  const refreshSettled = (label) =>
    app.waitFor(() => app.eval(`
      const refreshed = performance.getEntriesByType("resource").some((entry) => entry.name.includes("/auth/refresh"));
      const { held = [], pending = [] } = await navigator.locks.query();
      return refreshed && ![...held, ...pending].some((lock) => lock.name === "orbalune-refresh");`, label), `${label}'s token refresh`);
  const snippetInMain = () => app.eval(`
    const row = [...document.querySelectorAll(".notes-row")].find((link) => link.getAttribute("href") === ${JSON.stringify(`/notes/${noteId}`)});
    return row?.querySelector(".notes-row-snippet")?.textContent ?? null;`);

  test("signed out, a note window asks to sign in from the main window", async () => {
    assert.deepEqual(await openFromMain("signed-out-note"), { value: null });
    const message = await app.waitFor(() => shown("note-signed-out-note", ".window-message"), "the note window's message", 20000);
    assert.equal(message, "Sign in from the main Orbalune window.");
    await app.request({ op: "close", window: "note-signed-out-note" });
    await app.waitFor(async () => (await noteLabels()).length === 0, "the window closed");
  });

  test("a seeded note opens in a window of its own at 760×720, titled and routed, showing its text", async () => {
    await signInThroughBrowser(world, home, env, email);
    // The note is made in the main window as a user makes it: "New note", a title, typed text.
    await app.eval(`document.querySelector('nav.sidebar a[href="/notes"]').click(); return true`);
    await app.waitFor(() => app.eval(`return document.querySelector('button[aria-label="New note"]') !== null`), "the notes page");
    await app.eval(`document.querySelector('button[aria-label="New note"]').click(); return true`);
    noteId = await app.waitFor(() => app.eval(`return /^\\/notes\\/([0-9a-f-]{36})$/.exec(location.pathname)?.[1] ?? null`), "the new note's page");
    await app.waitFor(() => app.eval(`return document.querySelector(".note-editor[contenteditable=true]") !== null`), "the note's editor");
    await app.eval(`
      const input = document.querySelector('input[aria-label="Note title"]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, "Garden plan");
      input.dispatchEvent(new Event("input", { bubbles: true }));
      document.querySelector(".note-editor[contenteditable=true]").focus();
      return true;`);
    execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Orbalune$", "windowactivate", "--sync"]);
    execFileSync("xdotool", ["type", "--delay", "20", "Tulips by the fence"]);
    await app.waitFor(async () => (await snippetInMain()) === "Tulips by the fence", "the whole snippet in the main window's list");

    assert.deepEqual(await openFromMain(noteId), { value: null });
    const label = `note-${noteId}`;
    const window = await app.waitFor(() => app.window(label).then((w) => (w?.visible ? w : null)), "the note window");
    assert.deepEqual([window.title, window.width, window.height], ["Note", 760, 720]);
    assert.equal(window.uri, `app://localhost/window/notes/${noteId}`);
    await app.waitFor(async () => (await shown(label, ".note-editor"))?.includes("Tulips by the fence"), "the note's text in its window");
    assert.equal(await app.eval(`return document.querySelector('input[aria-label="Note title"]').value`, label), "Garden plan");
    // The window draws only the note: no sidebar and no window button.
    assert.equal(await app.eval(`return document.querySelector("nav.sidebar") === null && document.querySelector('button[aria-label="Open in new window"]') === null`, label), true);
    await app.screenshot("note-window-desktop.png", label);
    assert.ok(statSync(join(screenshotFolder, "note-window-desktop.png")).size > 1000);
  });

  test("asked again, the window is focused without a reload; racing calls make one window", async () => {
    const label = `note-${noteId}`;
    await app.eval(`window.__pageMarker = "still here"; return true`, label);
    execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Orbalune$", "windowactivate", "--sync"]);
    await app.waitFor(async () => !(await app.window(label)).focused, "the main window focused");
    assert.deepEqual(await openFromMain(noteId), { value: null });
    await app.waitFor(async () => (await app.window(label)).focused, "the note window focused again");
    assert.equal(await app.eval(`return window.__pageMarker ?? null`, label), "still here");
    assert.deepEqual((await app.window(label)).uri, `app://localhost/window/notes/${noteId}`);

    const replies = await app.eval(`
      const open = () => window.__webshell.invoke("open_note_window", { noteId: "raced-note" }).then((value) => ({ value }), (error) => ({ error }));
      return Promise.all([open(), open(), open()]);`);
    assert.deepEqual(replies, [{ value: null }, { value: null }, { value: null }]);
    assert.deepEqual((await noteLabels()).sort(), [label, "note-raced-note"].sort());
    // A note that is not stored says so in its window.
    assert.equal(await app.waitFor(() => shown("note-raced-note", ".empty-line"), "the missing note's line"), "This note does not exist.");
    await refreshSettled("note-raced-note");
    await app.request({ op: "close", window: "note-raced-note" });
    await app.waitFor(async () => (await noteLabels()).length === 1, "the raced window closed");

    assert.deepEqual(await openFromMain("bad/id"), { error: "invalid note id" });
    assert.deepEqual(await noteLabels(), [label]);
  });

  test("the window manager keeps the window at least 420×360", async () => {
    const label = `note-${noteId}`;
    execFileSync("xdotool", ["windowsize", "--sync", await xWindowOfNote(), "200", "100"]);
    const small = await app.waitFor(() => app.window(label).then((w) => (w.width !== 760 ? w : null)), "the resize");
    assert.deepEqual([small.width, small.height], [420, 360]);
    await app.request({ op: "resize", window: label, width: 760, height: 720 });
  });

  test("typing in the note window updates the main window's snippet", async () => {
    const label = `note-${noteId}`;
    await app.eval(`
      const body = document.querySelector(".note-editor[contenteditable=true]");
      body.focus();
      const end = document.createRange();
      end.selectNodeContents(body);
      end.collapse(false);
      getSelection().removeAllRanges();
      getSelection().addRange(end);
      return true;`, label);
    execFileSync("xdotool", ["windowactivate", "--sync", await xWindowOfNote()]);
    execFileSync("xdotool", ["type", "--delay", "20", " and roses"]);
    await app.waitFor(async () => (await snippetInMain()) === "Tulips by the fence and roses", "the main window's snippet to follow", 20000);
  });

  test("closed, the window opens again fresh; the page's window button opens it", async () => {
    const label = `note-${noteId}`;
    await app.eval(`window.__pageMarker = "old page"; return true`, label);
    await refreshSettled(label);
    await app.request({ op: "close", window: label });
    await app.waitFor(async () => (await noteLabels()).length === 0, "the note window closed");

    // The main window shows the note, with its window button.
    await app.eval(`document.querySelector(${JSON.stringify(`.notes-row[href="/notes/${noteId}"]`)}).click(); return true`);
    await app.waitFor(() => app.eval(`return document.querySelector('button[aria-label="Open in new window"]') !== null`), "the window button");
    await app.eval(`document.querySelector('button[aria-label="Open in new window"]').click(); return true`);
    await app.waitFor(() => app.window(label).then((w) => w?.visible), "the note window again");
    await app.waitFor(async () => (await shown(label, ".note-editor"))?.includes("and roses"), "the note's text");
    assert.equal(await app.eval(`return window.__pageMarker ?? null`, label), null);
  });

  test("trashing the note in its window closes the window and takes it off the main list", async () => {
    const label = `note-${noteId}`;
    // The note is drawn again once the window's sync engine is in place.
    await app.waitFor(() => app.eval(`
      const trash = document.querySelector('button[aria-label="Move note to Trash"]');
      trash?.click();
      return trash !== null;`, label), "the trash button");
    await app.waitFor(async () => (await noteLabels()).length === 0, "the note window to close itself");
    await app.waitFor(async () => (await snippetInMain()) === null, "the note gone from the main list");
    await sleep(200);
    assert.equal(await app.window(label), null);
  });
});
