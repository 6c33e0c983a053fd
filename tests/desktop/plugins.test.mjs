// The shell's plugins in the real program: notifications reach the session's notification
// service, launch at login writes an autostart entry, links go to the default browser only
// within the opener's scope, and a page on a foreign origin is refused every plugin command.
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { binary, startApp } from "./harness.mjs";
import { startNotificationService } from "./notificationService.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const invoke = (cmd, args = {}) => `return await window.__webshell.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)})`;

async function until(check, what, timeout = 10000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

describe("notifications without a notification service", () => {
  let app;
  before(async () => {
    app = await startApp();
  });
  after(async () => app?.stop());

  test("permission is refused and a notification reports an error", async () => {
    const outcome = await app.eval(`
      const permission = await Notification.requestPermission();
      const shown = await new Promise((resolve) => {
        const note = new Notification("Unseen", { body: "nobody listens" });
        note.onshow = () => resolve("show");
        note.onerror = () => resolve("error");
      });
      return { permission, granted: await window.__webshell.invoke("plugin:notification|is_permission_granted", {}), shown };`);
    assert.deepEqual(outcome, { permission: "denied", granted: false, shown: "error" });
  });
});

describe("notifications", () => {
  let app;
  let service;
  let dir;
  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "orbalune-notify-"));
    service = await startNotificationService(dir);
    app = await startApp();
  });
  after(async () => {
    await app?.stop();
    await service?.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  test("a page's new Notification reaches the notification service with its title and body", async () => {
    const outcome = await app.eval(`
      const permission = await Notification.requestPermission();
      const shown = await new Promise((resolve) => {
        const note = new Notification("Water the plants", { body: "Task due" });
        note.onshow = () => resolve("show");
        note.onerror = () => resolve("error");
      });
      return { permission, after: Notification.permission, shown };`);
    assert.deepEqual(outcome, { permission: "granted", after: "granted", shown: "show" });
    const line = await until(() => service.log().split("\n").find((l) => l.includes("Notify")), "the Notify call");
    assert.match(line, /Notify "Orbalune" 0 "" "Water the plants" "Task due"/);
  });

  test("the plugin reports the service as granting permission", async () => {
    assert.equal(await app.eval(invoke("plugin:notification|is_permission_granted")), true);
    assert.equal(await app.eval(invoke("plugin:notification|permission_state")), "granted");
  });
});

describe("launch at login", () => {
  let app;
  let configHome;
  before(async () => {
    configHome = mkdtempSync(join(tmpdir(), "orbalune-config-"));
    app = await startApp({ env: { XDG_CONFIG_HOME: configHome } });
  });
  after(async () => {
    await app?.stop();
    rmSync(configHome, { recursive: true, force: true });
  });

  test("enabling writes an autostart entry that starts the program, disabling removes it", async () => {
    const entry = join(configHome, "autostart", "Orbalune.desktop");
    assert.equal(await app.eval(invoke("plugin:autostart|is_enabled")), false);
    await app.eval(invoke("plugin:autostart|enable"));
    const text = readFileSync(entry, "utf8");
    assert.match(text, /^\[Desktop Entry\]\nType=Application\n/);
    assert.ok(text.includes(`\nExec="${binary}"\n`), text);
    assert.ok(text.includes("\nName=Orbalune\n"), text);
    assert.equal(await app.eval(invoke("plugin:autostart|is_enabled")), true);
    await app.eval(invoke("plugin:autostart|disable"));
    assert.ok(!existsSync(entry));
    assert.equal(await app.eval(invoke("plugin:autostart|is_enabled")), false);
  });
});

describe("links", () => {
  let app;
  let home;
  let opened;
  before(async () => {
    // A default browser for this session only: a desktop entry that records what it is given.
    home = mkdtempSync(join(tmpdir(), "orbalune-links-"));
    opened = join(home, "opened.txt");
    writeFileSync(opened, "");
    const recorder = join(home, "recorder.sh");
    writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
    chmodSync(recorder, 0o755);
    mkdirSync(join(home, "data", "applications"), { recursive: true });
    mkdirSync(join(home, "config"), { recursive: true });
    writeFileSync(join(home, "data", "applications", "recorder.desktop"),
      `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${recorder} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n`);
    writeFileSync(join(home, "config", "mimeapps.list"),
      "[Default Applications]\nx-scheme-handler/http=recorder.desktop\nx-scheme-handler/https=recorder.desktop\nx-scheme-handler/mailto=recorder.desktop\n");
    app = await startApp({ dataHome: join(home, "data"), env: { XDG_CONFIG_HOME: join(home, "config") } });
  });
  after(async () => {
    await app?.stop();
    rmSync(home, { recursive: true, force: true });
  });

  const click = (attributes, init = {}, baseTarget = null) => `
    const base = document.createElement("base");
    if (${JSON.stringify(baseTarget)}) { base.setAttribute("target", ${JSON.stringify(baseTarget)}); document.head.append(base); }
    const link = document.createElement("a");
    ${Object.entries(attributes).map(([k, v]) => `link.setAttribute(${JSON.stringify(k)}, ${JSON.stringify(v)});`).join("\n")}
    link.textContent = "link";
    document.body.append(link);
    const event = new MouseEvent("click", { bubbles: true, cancelable: true, button: 0, ...${JSON.stringify(init)} });
    link.dispatchEvent(event);
    link.remove();
    base.remove();
    return event.defaultPrevented;`;

  test("a new-window link inside the scope opens in the default browser; others open nothing", async () => {
    const cases = [
      { attributes: { href: "https://orbalune.app/legal/terms", target: "_blank" }, taken: true },
      { attributes: { href: "https://orbalune.app/legal/privacy" }, init: { ctrlKey: true }, taken: true },
      { attributes: { href: "https://orbalune.app/legal/cookies" }, baseTarget: "_blank", taken: true },
      { attributes: { href: "https://elsewhere.example/", target: "_blank" }, taken: true },
      { attributes: { href: "mailto:hello@orbalune.app", target: "_blank" }, taken: true },
      { attributes: { href: "https://orbalune.app/same-window" }, taken: false },
      { attributes: { href: "https://orbalune.app/with-meta", target: "_blank" }, init: { metaKey: true }, taken: false },
      { attributes: { href: "https://orbalune.app/middle", target: "_blank" }, init: { button: 1 }, taken: false },
      { attributes: { href: "ftp://orbalune.app/file", target: "_blank" }, taken: false },
    ];
    for (const { attributes, init, baseTarget, taken } of cases)
      assert.equal(await app.eval(click(attributes, init, baseTarget)), taken, JSON.stringify(attributes));
    await until(() => readFileSync(opened, "utf8").split("\n").filter(Boolean).length >= 3, "the browser to be started");
    await sleep(500); // anything refused would have arrived by now too
    assert.deepEqual(readFileSync(opened, "utf8").split("\n").filter(Boolean).sort(), [
      "https://orbalune.app/legal/cookies",
      "https://orbalune.app/legal/privacy",
      "https://orbalune.app/legal/terms",
    ]);
    assert.ok((await app.window()).uri.startsWith("app://localhost/"), "the page stays on the app's origin");
  });
});

describe("window commands from a page", () => {
  let app;
  before(async () => {
    app = await startApp();
    await app.waitFor(() => app.window().then((w) => w.visible && w.width === 1180), "the main window");
  });
  after(async () => app?.stop());

  test("hide, show, focus and maximise act on the calling window", async () => {
    await app.eval(invoke("plugin:window|hide"));
    await app.waitFor(() => app.window().then((w) => !w.visible), "the window to hide");
    await app.eval(invoke("plugin:window|show"));
    await app.eval(invoke("plugin:window|set_focus"));
    await app.waitFor(() => app.window().then((w) => w.visible && w.focused), "the window to come back focused");
    assert.equal(await app.eval(invoke("plugin:window|is_visible")), true);
    await app.eval(invoke("plugin:window|internal_toggle_maximize"));
    const maximised = await app.waitFor(() => app.window().then((w) => (w.width > 1180 ? w : null)), "a maximised window");
    assert.ok(maximised.width >= 1800 && maximised.height >= 900, JSON.stringify(maximised));
    await app.eval(invoke("plugin:window|internal_toggle_maximize"));
    await app.waitFor(() => app.window().then((w) => w.width === 1180 && w.height === 780), "the window to restore");
    assert.equal(await app.eval(invoke("plugin:window|start_dragging")), null);
    assert.deepEqual(
      await app.eval(`return await Promise.all([${["name", "version", "identifier"].map((c) => `window.__webshell.invoke("plugin:app|${c}", {})`).join(", ")}])`),
      ["Orbalune", "0.1.0", "ai.kestrava.orbalune"],
    );
  });
});

describe("a page on a foreign origin", () => {
  let app;
  let server;
  let origin;
  before(async () => {
    server = http.createServer((request, response) => {
      response.setHeader("Content-Type", "text/html");
      response.end("<!doctype html><title>foreign</title>");
    });
    await new Promise((r) => server.listen(0, "127.0.0.1", r));
    origin = `http://127.0.0.1:${server.address().port}`;
    // Test builds can let a page leave the origin, to show the bridge refuses it anyway.
    app = await startApp({ env: { WEBSHELL_TEST_ALLOW_NAVIGATION: origin + "/" } });
  });
  after(async () => {
    await app?.stop();
    server?.close();
  });

  test("is refused every plugin command of the permission table", async () => {
    const table = JSON.parse(readFileSync(new URL("../../config/permissions.json", import.meta.url), "utf8"));
    const keys = [...new Set(table.grants.flatMap((g) => g.commands.map((c) => g.prefix + c)))];
    assert.equal(keys.length, 128);
    await app.eval(`location.href = ${JSON.stringify(origin + "/")}; return null;`);
    await app.waitFor(() => app.eval('return location.origin + "|" + document.title').then((t) => t === `${origin}|foreign`), "the foreign page");
    const replies = await app.eval(`
      const port = window.webkit.messageHandlers.webshell;
      const keys = ${JSON.stringify(keys)};
      const replies = {};
      // The shell's reply is the text of the rejection.
      const replyText = (message) => port.postMessage(JSON.stringify(message)).then((text) => text, (failure) => failure.message);
      for (const cmd of keys) replies[cmd] = JSON.parse(await replyText({ cmd, args: {}, token: "" }));
      return { bridge: typeof window.__webshell, replies };`);
    assert.equal(replies.bridge, "undefined");
    for (const key of keys) assert.deepEqual(replies.replies[key], { ok: false, error: `Command ${key} not allowed by ACL` }, key);
  });
});

