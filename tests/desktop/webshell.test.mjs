// The web application inside the real desktop windows: start-up from the embedded assets, the
// signed-out gate and the note and quick-add window shells.
import assert from "node:assert/strict";
import { test } from "node:test";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { prepareDesktopHome, startKeyring } from "./accountSupport.mjs";
import { startApp } from "./harness.mjs";

const signedIn = JSON.stringify({ userId: "user-1", isSignedIn: true });

/** The page's visible state, as one JSON-friendly value. */
const pageState = `
  const text = (selector) => document.querySelector(selector)?.textContent?.trim() ?? null;
  return {
    path: location.pathname,
    protocol: location.protocol,
    shell: document.documentElement.getAttribute("data-shell"),
    os: document.documentElement.getAttribute("data-os"),
    heading: text("h1"),
    pageTitle: document.querySelector(".page-title")?.firstChild?.textContent ?? null,
    message: text(".window-message"),
    shellPage: text(".window-shell h1"),
    quickAddField: document.querySelector(".window-shell .quick-add-input")?.getAttribute("aria-label") ?? null,
    layout: document.querySelector(".app .sidebar") !== null,
    error: text("[role=alert]"),
  };`;

async function openWindow(app, label, url) {
  const reply = await app.request({ op: "open", window: label, url });
  if (!reply.ok) throw new Error(reply.error);
}

async function stateOf(app, label, what, accept) {
  return app.waitFor(async () => {
    const state = await app.eval(pageState, label);
    if (state?.error) throw new Error(`${label} shows an error: ${state.error}`);
    return accept(state) ? state : null;
  }, what, 20000);
}

test("the main window boots the embedded application and the window routes render their shells", async (t) => {
  const { home, env } = prepareDesktopHome("orbalune-webshell-");
  const keyring = await startKeyring(home);
  const app = await startApp({ dataHome: join(home, "data"), env });
  t.after(async () => {
    await app.stop();
    keyring.kill();
  });

  const main = await stateOf(app, "main", "the sign-in screen", (s) => s.heading === "Sign in");
  assert.equal(main.protocol, "app:");
  assert.equal(main.path, "/today");
  assert.equal(main.shell, "desktop");
  // This shell names Linux in its user agent; only macOS gets "macos".
  assert.equal(main.os, "other");
  assert.match(await app.eval("return navigator.userAgent"), /Linux/);
  assert.equal(main.layout, false);

  // The quick-add window is made, hidden, at start; a note window is opened here.
  assert.match((await app.window("quick-add")).uri, /^app:\/\/localhost\/window\/quick-add$/);
  await openWindow(app, "note-n1", "window/notes/n1");
  for (const label of ["note-n1", "quick-add"]) {
    const state = await stateOf(app, label, `${label} asking to sign in`, (s) => s.message !== null);
    assert.equal(state.message, "Sign in from the main Orbalune window.");
    assert.equal(state.heading, null);
    assert.equal(state.shell, "desktop");
  }

  // A stored session that cannot be refreshed (no service runs) keeps the account signed in, offline;
  // without one the first token request ends the session.
  await app.eval(`await window.__webshell.invoke("keychain_set", { secret: "refresh-token-for-a-service-that-is-not-there" })`);
  // The account record is shared by every window; the others hear of it through a storage event.
  await app.eval(`localStorage.setItem("orbalune.onboarded", "1"); localStorage.setItem("orbalune.account", ${JSON.stringify(signedIn)}); window.dispatchEvent(new Event("focus"));`);
  const layout = await stateOf(app, "main", "the signed-in layout", (s) => s.layout);
  assert.equal(layout.pageTitle, "Today");
  // The note window now draws the note itself, so its sign-in message going away is what tells.
  const note = await stateOf(app, "note-n1", "the note window's shell", (s) => s.message === null);
  assert.deepEqual([note.path, note.layout], ["/window/notes/n1", false]);
  const quickAdd = await stateOf(app, "quick-add", "the quick-add window's page", (s) => s.quickAddField !== null);
  assert.deepEqual([quickAdd.path, quickAdd.quickAddField, quickAdd.layout], ["/window/quick-add", "Quick add", false]);

  // Signing out in the main window reaches the note window, which stays open.
  await app.eval(`localStorage.removeItem("orbalune.account"); window.dispatchEvent(new Event("focus"));`);
  await stateOf(app, "main", "the sign-in screen again", (s) => s.heading === "Sign in");
  await stateOf(app, "note-n1", "the note window's message again", (s) => s.message === "Sign in from the main Orbalune window.");
  assert.ok(await app.window("note-n1"));
});

test("a stored dark theme is applied in every window from the first paint", async (t) => {
  const app = await startApp();
  t.after(() => app.stop());
  await stateOf(app, "main", "the sign-in screen", (s) => s.heading !== null);
  await app.eval(`localStorage.setItem("orbalune.theme", "dark")`);
  await openWindow(app, "note-n2", "window/notes/n2");
  const theme = await app.waitFor(
    () => app.eval(`return document.querySelector(".window-message") && { attribute: document.documentElement.getAttribute("data-theme"), background: getComputedStyle(document.body).backgroundColor }`, "note-n2"),
    "the note window",
  );
  assert.deepEqual(theme, { attribute: "dark", background: "rgb(21, 21, 24)" });
  // A window opened before the change keeps its theme until it reloads.
  assert.equal(await app.eval(`return document.documentElement.getAttribute("data-theme")`), null);
});

test("every window's page draws in the desktop's interface font, named by its installed family", async (t) => {
  const home = mkdtempSync(join(tmpdir(), "orbalune-desktop-"));
  mkdirSync(join(home, "config", "gtk-3.0"), { recursive: true });
  // An alias, as desktops set it: the page is handed the family fontconfig picks for it.
  writeFileSync(join(home, "config", "gtk-3.0", "settings.ini"), "[Settings]\ngtk-font-name = Monospace 11\n");
  const app = await startApp({ dataHome: home });
  t.after(async () => {
    await app.stop();
    rmSync(home, { recursive: true, force: true });
  });
  const installed = execFileSync("fc-match", ["-f", "%{family[0]}", "Monospace"], { encoding: "utf8" });
  assert.match(installed, /Mono/);
  for (const label of ["main", "quick-add"]) {
    const font = await app.waitFor(
      () => app.eval(`return document.documentElement.getAttribute("data-os") && { named: getComputedStyle(document.documentElement).getPropertyValue("--webshell-ui-font").trim(), body: getComputedStyle(document.body).fontFamily }`, label),
      `the ${label} page`,
    );
    assert.deepEqual(font, { named: JSON.stringify(installed), body: `${JSON.stringify(installed)}, sans-serif` }, label);
  }
});
