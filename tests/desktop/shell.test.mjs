// The real program under X: its main window, the command bridge and the page's boundaries.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import http from "node:http";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { startApp } from "./harness.mjs";
import { processTree } from "./processes.mjs";

// A page on another loopback origin that tries every way into the bridge.
function startForeignSite() {
  const requests = [];
  const server = http.createServer((request, response) => {
    requests.push(request.url);
    response.setHeader("Content-Type", "text/html");
    response.end("<!doctype html><title>foreign</title><p>foreign page</p>");
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => resolve({ server, requests, origin: `http://127.0.0.1:${server.address().port}` })),
  );
}

describe("the main window", () => {
  let app;
  let foreign;
  before(async () => {
    foreign = await startForeignSite();
    app = await startApp();
  });
  after(async () => {
    await app?.stop();
    foreign?.server.close();
  });

  test("maps at 1180×780 with the product's title on the embedded entry page", async () => {
    const window = await app.waitFor(() => app.window().then((w) => (w.visible ? w : null)), "a visible main window");
    assert.equal(window.title, "Orbalune");
    assert.equal(window.width, 1180);
    assert.equal(window.height, 780);
    // The entry page's router then moves on to a route of its own on the same origin.
    assert.match(window.uri, /^app:\/\/localhost\//);
    assert.equal(await app.eval("return document.title"), "Orbalune");
  });

  test("cannot be made smaller than 760×520", async () => {
    await app.request({ op: "resize", width: 200, height: 100 });
    const window = await app.waitFor(() => app.window().then((w) => (w.width !== 1180 ? w : null)), "a resize");
    assert.equal(window.width, 760);
    assert.equal(window.height, 520);
    await app.request({ op: "resize", width: 1180, height: 780 });
  });

  test("page calls reach native commands and get their replies", async () => {
    assert.equal(await app.eval('return await window.__webshell.invoke("plugin:app|version", {})'), "0.1.0");
    assert.equal(await app.eval('return await window.__webshell.invoke("set_share_usage", { isSharing: false })'), null);
    assert.ok(existsSync(join(app.home, "ai.kestrava.orbalune", "share-usage-off")));
    assert.equal(await app.eval('return await window.__webshell.invoke("set_share_usage", { isSharing: true })'), null);
    assert.ok(!existsSync(join(app.home, "ai.kestrava.orbalune", "share-usage-off")));
  });

  test("rejections carry the plain error text", async () => {
    const outcome = await app.eval(`
      try { await window.__webshell.invoke("nosuch", {}); return "resolved"; }
      catch (error) { return { type: typeof error, text: error }; }`);
    assert.deepEqual(outcome, { type: "string", text: "Command nosuch not found" });
  });

  test("events reach listening pages as data", async () => {
    const received = await app.eval(`
      const got = new Promise((resolve) => window.__webshell.listen("test://echo", resolve));
      await window.__webshell.invoke("plugin:event|emit", { event: "test://echo", payload: { text: "'); throw 1; ('" } });
      return await got;`);
    assert.deepEqual(received, { text: "'); throw 1; ('" });
  });

  test("a fetch outside connect-src is blocked while the app's own origin is reachable", async () => {
    const result = await app.eval(`
      const own = await fetch("/index.html").then((r) => r.status, (e) => String(e));
      const foreign = await fetch(${JSON.stringify(foreign.origin + "/data")}).then((r) => r.status, (e) => e.name);
      return { own, foreign };`);
    assert.deepEqual(result, { own: 200, foreign: "TypeError" });
    assert.deepEqual(foreign.requests, []);
  });

  test("every page the scheme serves carries the policy, and deployment files are not served", async () => {
    const responses = await app.eval(`
      const read = async (path) => {
        const response = await fetch(path);
        const body = await response.text();
        return { type: response.headers.get("content-type"), policy: response.headers.get("content-security-policy") ?? "",
                 entry: body.includes('id="root"') };
      };
      return { entry: await read("/index.html"), headers: await read("/_headers"), redirects: await read("/_redirects"),
               route: await read("/window/quick-add") };`);
    for (const [path, response] of Object.entries(responses)) {
      assert.equal(response.type, "text/html", path);
      assert.match(response.policy, /script-src 'self'/, path);
      assert.ok(response.entry, `${path} is answered with the entry page`);
    }
  });

  test("page SQL can neither attach a database file nor load an extension", async () => {
    const outside = join(app.home, "attached-elsewhere.sqlite3");
    // The window's connection is the app's own: let its start-up transactions end first.
    await app.waitFor(() => app.eval('return document.getElementById("root")?.childElementCount > 0'), "the app's start-up");
    const outcome = await app.eval(`
      const attempt = (command, sql) => window.__webshell.invoke(command, { sql, params: [] }).then(() => "ran", (error) => error);
      return {
        attach: await attempt("db_exec", ${JSON.stringify(`ATTACH DATABASE '${outside}' AS elsewhere`)}),
        extension: await attempt("db_query", "SELECT load_extension('libm.so.6')"),
      };`);
    assert.match(outcome.attach, /too many attached databases/);
    assert.match(outcome.extension, /not authorized/);
    assert.equal(existsSync(outside), false);
  });

  test("navigation away from the app's origin is refused", async () => {
    await app.eval(`location.href = ${JSON.stringify(foreign.origin + "/")}; return null;`);
    await new Promise((r) => setTimeout(r, 500));
    assert.match((await app.window()).uri, /^app:\/\/localhost\//);
    assert.deepEqual(foreign.requests, []);
  });
});

describe("a page that reached a foreign origin", () => {
  let app;
  let foreign;
  before(async () => {
    foreign = await startForeignSite();
    // Test builds can let a page leave the origin, to show the bridge refuses it anyway.
    app = await startApp({ env: { WEBSHELL_TEST_ALLOW_NAVIGATION: foreign.origin + "/" } });
  });
  after(async () => {
    await app?.stop();
    foreign?.server.close();
  });

  test("cannot call any command", async () => {
    await app.eval(`location.href = ${JSON.stringify(foreign.origin + "/")}; return null;`);
    await app.waitFor(() => app.window().then((w) => w.uri.startsWith(foreign.origin)), "the foreign page");
    await app.waitFor(() => app.eval('return document.title === "foreign"'), "the foreign page to load");
    const outcome = await app.eval(`
      const port = window.webkit.messageHandlers.webshell;
      // The shell's reply is the text of the rejection.
      const attempt = (cmd, args) =>
        port.postMessage(JSON.stringify({ cmd, args, token: "" })).then((text) => text, (failure) => failure.message).then(JSON.parse);
      return {
        bridge: typeof window.__webshell,
        app: await attempt("set_share_usage", { isSharing: false }),
        shell: await attempt("plugin:app|version", {}),
      };`);
    assert.equal(outcome.bridge, "undefined");
    assert.deepEqual(outcome.app, { ok: false, error: "Command set_share_usage not allowed by ACL" });
    assert.deepEqual(outcome.shell, { ok: false, error: "Command plugin:app|version not allowed by ACL" });
    assert.ok(!existsSync(join(app.home, "ai.kestrava.orbalune", "share-usage-off")));
  });
});

describe("a large reply", () => {
  // Test builds take a fixed bridge token, so the test can present it as only the shell's script can.
  const token = "0123456789abcdef0123456789abcdef";
  let app;
  let foreign;
  before(async () => {
    foreign = await startForeignSite();
    app = await startApp({ env: { WEBSHELL_TEST_BRIDGE_TOKEN: token, WEBSHELL_TEST_ALLOW_NAVIGATION: foreign.origin + "/" } });
    await app.waitFor(() => app.eval('return document.getElementById("root")?.childElementCount > 0'), "the app's start-up");
  });
  after(async () => {
    await app?.stop();
    foreign?.server.close();
  });

  // What a page gets for a 13 MB read posted straight to the message handler: the reply's text is
  // the message of the rejection.
  const postRead = (presented, frame = "window") => `
    const port = ${frame}.webkit.messageHandlers.webshell;
    const message = { token: ${JSON.stringify(presented)}, cmd: "db_query", args: { sql: "SELECT zeroblob(13000000) AS b", params: [] } };
    const text = await port.postMessage(JSON.stringify(message)).then((text) => text, (failure) => failure.message);
    const reply = JSON.parse(text);
    return reply.ok ? reply.value[0].b.$blob.length : reply.error;`;

  test("reaches the page through the bridge as it did", async () => {
    const value = await app.eval(`
      const rows = await window.__webshell.invoke("db_query", { sql: "SELECT printf('%.17000000c', 'x') || char(8232) AS t", params: [] });
      return { length: rows[0].t.length, last: rows[0].t.charCodeAt(17000000) };`);
    assert.deepEqual(value, { length: 17000001, last: 0x2028 });
  });

  test("is read only by the top frame of the app's page with the token", async () => {
    const refused = "Command db_query not allowed by ACL";
    assert.equal(await app.eval(postRead(token)), 17333336, "the top frame with the token");
    assert.equal(await app.eval(postRead("")), refused, "the top frame without the token");
    assert.equal(await app.eval(postRead("f".repeat(32))), refused, "the top frame with another token");
    // A subframe of the app's own origin gets no bridge and no token.
    const subframe = await app.eval(`
      const frame = document.createElement("iframe");
      frame.id = "subframe";
      document.body.append(frame);
      await new Promise((resolve) => setTimeout(resolve, 100));
      return typeof frame.contentWindow.__webshell;`);
    assert.equal(subframe, "undefined");
    assert.equal(await app.eval(postRead("", 'document.getElementById("subframe").contentWindow')), refused);

    await app.open("note-probe");
    await app.waitFor(() => app.eval("return document.readyState === 'complete'", "note-probe"), "the second window's page");
    await app.eval(`location.href = ${JSON.stringify(foreign.origin + "/")}; return null;`, "note-probe");
    await app.waitFor(() => app.eval('return document.title === "foreign"', "note-probe"), "the foreign page");
    assert.equal(await app.eval(postRead(token), "note-probe"), refused, "a foreign page, even with the token");
  });
});

describe("the windows of one program", () => {
  const labels = ["main", "quick-add", "note-share-a", "note-share-b"];
  const pageUp = "return typeof window.__webshell === 'object' && document.readyState === 'complete'";
  const webProcesses = (app) => processTree(app.child.pid).filter(({ name }) => name.startsWith("WebKitWebProces"));
  let app;
  before(async () => {
    app = await startApp();
    await app.open("note-share-a", "window/notes/share-a");
    await app.open("note-share-b", "window/notes/share-b");
    for (const label of labels) await app.waitFor(() => app.eval(pageUp, label), `the ${label} page`);
  });
  after(async () => {
    await app?.stop();
  });

  // Every window asks at once: each reply must reach the window that asked, and name it.
  const askEveryWindow = () =>
    Promise.all(labels.map((label) => app.eval(`
      const titles = await Promise.all(Array.from({ length: 50 }, () => window.__webshell.invoke("plugin:window|title", {})));
      return { label: window.__webshell.label, titles: [...new Set(titles)] };`, label)));
  const answers = [
    { label: "main", titles: ["Orbalune"] },
    { label: "quick-add", titles: ["Quick Add"] },
    { label: "note-share-a", titles: ["note-share-a"] },
    { label: "note-share-b", titles: ["note-share-b"] },
  ];

  test("share one web process, and each window's calls and events stay its own", async () => {
    assert.equal(webProcesses(app).length, 1, processTree(app.child.pid).map(({ name }) => name).join(", "));
    // The script engine's tuning is read from the environment the web process started with.
    const environment = readFileSync(`/proc/${webProcesses(app)[0].pid}/environ`, "utf8").split("\0");
    assert.ok(environment.includes("JSC_thresholdForOptimizeAfterWarmUp=10000"), "the engine setting in the web process");
    assert.deepEqual(await askEveryWindow(), answers);

    for (const label of ["note-share-a", "note-share-b"])
      await app.eval(`window.__heard = []; await window.__webshell.listen("test://to-one", (payload) => window.__heard.push(payload)); return true;`, label);
    await app.eval(`return await window.__webshell.invoke("plugin:event|emit_to", { target: "note-share-a", event: "test://to-one", payload: "for a" });`);
    await app.waitFor(async () => (await app.eval("return window.__heard.length", "note-share-a")) === 1, "the event in its window");
    await new Promise((r) => setTimeout(r, 300));
    assert.deepEqual(await app.eval("return window.__heard", "note-share-a"), ["for a"]);
    assert.deepEqual(await app.eval("return window.__heard", "note-share-b"), []);
  });

  test("when the shared process dies, every window loads its page again, and a later window loads too", async () => {
    for (const label of labels) await app.eval("window.__beforeCrash = true; return true;", label);
    for (const { pid } of webProcesses(app)) process.kill(pid, "SIGKILL");
    for (const label of labels)
      await app.waitFor(() => app.eval(`return window.__beforeCrash === undefined && (${pageUp.slice(7)})`, label), `the ${label} page again`);
    assert.deepEqual(await askEveryWindow(), answers);

    await app.open("note-share-c", "window/notes/share-c");
    await app.waitFor(() => app.eval(pageUp, "note-share-c"), "a window opened after the crash");
    assert.equal(await app.eval('return window.__webshell.invoke("plugin:window|title", {})', "note-share-c"), "note-share-c");
  });
});
