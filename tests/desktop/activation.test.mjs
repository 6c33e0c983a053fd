// The real program's activation paths under X: a second launch handing over a deep link, the
// tray, the quick-add shortcut, quitting, and the database file a page writes.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import {
  chmodSync,
  chownSync,
  closeSync,
  existsSync,
  lstatSync,
  mkdirSync,
  mkdtempSync,
  openSync,
  readdirSync,
  readFileSync,
  readSync,
  realpathSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { binary, startApp } from "./harness.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const ready = "return typeof window.__webshell === 'object' && document.readyState === 'complete'";

// A data home and a private runtime directory of the test's own.
function freshHome() {
  const home = mkdtempSync(join(tmpdir(), "orbalune-activation-"));
  const runtime = join(home, "run");
  mkdirSync(runtime, { mode: 0o700 });
  return { home, env: { XDG_RUNTIME_DIR: runtime, XDG_CONFIG_HOME: join(home, "config") } };
}

// Launches the program again as a user would: same data and runtime directories, no test hooks.
function launchAgain(home, env, args) {
  const { WEBSHELL_TEST_CONTROL: _hooks, ...inherited } = process.env;
  const started = Date.now();
  const child = spawn(binary, args, { env: { ...inherited, XDG_DATA_HOME: home, ...env }, stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  child.stdout.on("data", (d) => (output += d));
  child.stderr.on("data", (d) => (output += d));
  return new Promise((resolve) => child.on("exit", (code) => resolve({ code, output, ms: Date.now() - started })));
}

function invoke(app, command, args, window = "main") {
  return app.eval(`return await window.__webshell.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)})`, window);
}

const visible = (app, label) => app.window(label).then((w) => w?.visible === true);

// The page's own start-up migrates the database on the window's connection; statements sent
// from the test on that connection wait until it is done.
async function afterMigrations(app) {
  await app.waitFor(async () => {
    const [{ user_version: version }] = await invoke(app, "db_query", { sql: "PRAGMA user_version", params: [] });
    return version > 0;
  }, "the page's migrations");
  await sleep(500);
}

describe("activation", () => {
  let app;
  let dirs;
  before(async () => {
    dirs = freshHome();
    app = await startApp({ dataHome: dirs.home, env: dirs.env });
  });
  after(async () => {
    await app?.stop();
    rmSync(dirs.home, { recursive: true, force: true });
  });

  test("a second launch with a deep link ends at once and brings the running main window forward with the URL", async () => {
    await app.eval(`window.__links = [];
      await window.__webshell.listen("deep-link://new-url", (urls) => window.__links.push(urls));
      return true;`);
    assert.equal(await invoke(app, "plugin:deep-link|get_current", {}), null);
    await app.request({ op: "close", window: "main" });
    await app.waitFor(async () => !(await visible(app, "main")), "main to hide on close");
    assert.ok((await app.request({ op: "windows" })).value.includes("main"), "closing main only hides it");

    const second = await launchAgain(dirs.home, dirs.env, ["orbalune://auth/callback?token=x"]);
    assert.equal(second.code, 0, second.output);
    assert.ok(second.ms < 5000, `the second launch took ${second.ms} ms`);
    await app.waitFor(() => visible(app, "main"), "main to show after the second launch");
    const links = await app.waitFor(async () => {
      const received = await app.eval("return window.__links");
      return received.length ? received : null;
    }, "the deep-link event");
    assert.deepEqual(links, [["orbalune://auth/callback?token=x"]]);
  });

  test("the tray's Open Orbalune and a left click bring the hidden main window back", async () => {
    for (const action of [{ action: "menu", item: "open" }, { action: "click" }]) {
      await app.request({ op: "close", window: "main" });
      await app.waitFor(async () => !(await visible(app, "main")), "main to hide");
      const reply = await app.request({ op: "tray", ...action });
      assert.ok(reply.ok, reply.error);
      await app.waitFor(() => visible(app, "main"), `main to show after tray ${JSON.stringify(action)}`);
    }
  });

  test("Control+Shift+Space shows the quick-add window and hides it again; a held key toggles once", async () => {
    assert.equal(await visible(app, "quick-add"), false, "quick-add starts hidden");
    execFileSync("xdotool", ["key", "ctrl+shift+space"]);
    await app.waitFor(() => visible(app, "quick-add"), "quick-add to show");
    const shown = await app.window("quick-add");
    assert.deepEqual([shown.width, shown.height, shown.title], [640, 150, "Quick Add"]);
    await app.eval("window.__focusEvents = 0; window.addEventListener('focus', () => window.__focusEvents++); return true", "quick-add");
    execFileSync("xdotool", ["key", "ctrl+shift+space"]);
    await app.waitFor(async () => !(await visible(app, "quick-add")), "quick-add to hide");
    // The key grab's own focus change is not taken for the user leaving: the hidden panel loses
    // the focus (nothing stale is kept), and the page hears the focus again when shown.
    await app.waitFor(async () => (await app.window("quick-add")).focused === false, "the hidden panel to lose the focus");
    await app.waitFor(() => app.eval("return !document.hasFocus()", "quick-add"), "the hidden page to lose the focus");
    await app.eval("window.__focusEvents = 0; return true", "quick-add");

    try {
      execFileSync("xdotool", ["keydown", "ctrl+shift+space"]);
      await sleep(1200);
    } finally {
      execFileSync("xdotool", ["keyup", "space", "shift", "ctrl"]);  // never leave the keys down for later tests
    }
    await sleep(300);
    assert.equal(await visible(app, "quick-add"), true, "a held shortcut toggles exactly once");
    await app.waitFor(() => app.eval("return window.__focusEvents > 0 && document.hasFocus()", "quick-add"), "the page to hear the focus");
    await app.request({ op: "tray", action: "menu", item: "quick-add" });
    await app.waitFor(async () => !(await visible(app, "quick-add")), "the tray's Quick Add to hide it");
  });

  test("a second program whose shortcut grab is refused ends start-up with the setup message", async () => {
    // Another data directory is another instance, so it starts, and finds the key taken.
    const other = freshHome();
    try {
      const result = await launchAgain(other.home, other.env, []);
      assert.equal(result.code, 101, result.output);
      assert.match(
        result.output,
        /^Failed to setup app: error encountered during setup hook: the shortcut Control\+Shift\+Space is held by another application$/m,
      );
    } finally {
      rmSync(other.home, { recursive: true, force: true });
    }
  });

  test("a window whose web process dies leaves no write transaction open behind it", async () => {
    await afterMigrations(app);
    await invoke(app, "db_exec", { sql: "CREATE TABLE IF NOT EXISTS crash_probe (v INTEGER)", params: [] });
    await invoke(app, "db_exec", { sql: "BEGIN IMMEDIATE", params: [] });
    await invoke(app, "db_exec", { sql: "INSERT INTO crash_probe VALUES (1)", params: [] });
    const webProcesses = execFileSync("pgrep", ["-P", String(app.child.pid), "-f", "WebKitWebProcess"], { encoding: "utf8" })
      .trim()
      .split("\n");
    for (const pid of webProcesses) process.kill(Number(pid), "SIGKILL");

    // Another window writes at once; a transaction left open by the dead page would hold the
    // write lock, and this write would fail with "database is locked" after the busy timeout.
    await app.open("note-probe");
    await app.waitFor(() => app.eval(ready, "note-probe"), "the new window's page");
    await invoke(app, "db_exec", { sql: "INSERT INTO crash_probe VALUES (2)", params: [] }, "note-probe");
    assert.deepEqual(await invoke(app, "db_query", { sql: "SELECT v FROM crash_probe", params: [] }, "note-probe"), [{ v: 2 }]);
  });
});

describe("the link scheme's handler", () => {
  // Another program that declares the scheme; `isDefault` also makes it the user's choice.
  const standIn = (home, isDefault) => {
    mkdirSync(join(home, "applications"), { recursive: true });
    writeFileSync(join(home, "applications", "stand-in.desktop"),
      "[Desktop Entry]\nType=Application\nName=Stand-in\nExec=/bin/true %u\nMimeType=x-scheme-handler/orbalune;\n");
    if (isDefault) {
      mkdirSync(join(home, "config"), { recursive: true });
      writeFileSync(join(home, "config", "mimeapps.list"), "[Default Applications]\nx-scheme-handler/orbalune=stand-in.desktop\n");
    }
  };
  const cases = [
    { name: "no other handler: the program becomes the default", prepare: () => {}, expected: "ai.kestrava.orbalune-handler.desktop" },
    { name: "another registered handler is left to the user's choice", prepare: (home) => standIn(home, false), expected: "" },
    { name: "another program chosen as default stays so", prepare: (home) => standIn(home, true), expected: "stand-in.desktop" },
  ];
  for (const { name, prepare, expected } of cases) {
    test(name, async () => {
      const dirs = freshHome();
      try {
        prepare(dirs.home);
        const app = await startApp({ dataHome: dirs.home, env: dirs.env });
        await app.stop();
        const list = join(dirs.home, "config", "mimeapps.list");
        const chosen = existsSync(list) ? /^x-scheme-handler\/orbalune=([^;\n]*)/m.exec(readFileSync(list, "utf8"))?.[1] ?? "" : "";
        assert.equal(chosen, expected);
        // What xdg-open asks when no desktop environment answers for it.
        const env = { ...process.env, ...dirs.env, XDG_DATA_HOME: dirs.home, XDG_CURRENT_DESKTOP: "" };
        if (expected !== "") {
          const queried = execFileSync("xdg-mime", ["query", "default", "x-scheme-handler/orbalune"], { env, encoding: "utf8" }).trim();
          assert.equal(queried, expected);
        }
        const cache = join(dirs.home, "applications", "mimeinfo.cache");
        if (existsSync("/usr/bin/update-desktop-database")) {
          for (let i = 0; i < 100 && !existsSync(cache); i++) await sleep(50);
          assert.match(readFileSync(cache, "utf8"), /^x-scheme-handler\/orbalune=.*ai\.kestrava\.orbalune-handler\.desktop;/m);
        }
      } finally {
        rmSync(dirs.home, { recursive: true, force: true });
      }
    });
  }
});

describe("quitting and the database file", () => {
  test("rows written from a page are in a WAL database file; Quit Orbalune and a termination request exit with 0 and leave no log", async () => {
    const dirs = freshHome();
    try {
      const app = await startApp({ dataHome: dirs.home, env: dirs.env, args: ["orbalune://auth/callback?token=first"] });
      assert.deepEqual(await invoke(app, "plugin:deep-link|get_current", {}), ["orbalune://auth/callback?token=first"]);
      const entry = readFileSync(join(dirs.home, "applications", "ai.kestrava.orbalune-handler.desktop"), "utf8");
      assert.match(entry, /^MimeType=x-scheme-handler\/orbalune;$/m);
      assert.ok(entry.includes(`\nExec=${realpathSync(binary)} %u\n`), entry);
      await afterMigrations(app);
      await invoke(app, "db_exec", { sql: "CREATE TABLE notes_probe (id TEXT PRIMARY KEY, body BLOB)", params: [] });
      for (const id of ["a", "b", "c"])
        await invoke(app, "db_exec", { sql: "INSERT INTO notes_probe VALUES (?, ?)", params: [id, { $blob: "AAE=" }] });
      const reply = await app.request({ op: "tray", action: "menu", item: "quit" });
      assert.ok(reply.ok, reply.error);
      const exited = await app.exited;
      assert.deepEqual(exited, { code: 0, signal: null });

      const file = join(dirs.home, "ai.kestrava.orbalune", "orbalune.sqlite3");
      const header = Buffer.alloc(20);
      const fd = openSync(file, "r");
      readSync(fd, header, 0, 20, 0);
      closeSync(fd);
      assert.equal(header.subarray(0, 15).toString(), "SQLite format 3");
      assert.deepEqual([header[18], header[19]], [2, 2], "write and read versions 2 mean WAL");
      // Closed connections leave the log folded into the file: the next start has none to replay.
      assert.ok(!existsSync(`${file}-wal`), "the write-ahead log outlived the program");

      rmSync(join(dirs.home, "control.sock"), { force: true });
      const again = await startApp({ dataHome: dirs.home, env: dirs.env });
      try {
        assert.deepEqual(await invoke(again, "db_query", { sql: "SELECT id, body FROM notes_probe ORDER BY id", params: [] }), [
          { id: "a", body: { $blob: "AAE=" } },
          { id: "b", body: { $blob: "AAE=" } },
          { id: "c", body: { $blob: "AAE=" } },
        ]);
        await invoke(again, "db_exec", { sql: "INSERT INTO notes_probe VALUES ('d', NULL)", params: [] });
        // The session ending (or `kill`) ends the program as Quit does.
        again.child.kill("SIGTERM");
        assert.deepEqual(await again.exited, { code: 0, signal: null });
        assert.ok(!existsSync(`${file}-wal`), "the write-ahead log outlived the program");
      } finally {
        await again.stop();
      }
    } finally {
      rmSync(dirs.home, { recursive: true, force: true });
    }
  });
});

// A stand-in tray host on the session bus; `output()` is what it printed.
async function startTrayHost() {
  const child = spawn("/usr/bin/python3", [new URL("./status_notifier_host.py", import.meta.url).pathname], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  let output = "";
  child.stdout.on("data", (d) => (output += d));
  const end = Date.now() + 10000;
  while (!output.includes("ready") && Date.now() < end) await sleep(50);
  assert.ok(output.includes("ready"), "the stand-in tray host did not start");
  return { child, output: () => output };
}

describe("tray on a StatusNotifier host", () => {
  let host;
  let app;
  let dirs;
  before(async () => {
    host = await startTrayHost();
    dirs = freshHome();
    app = await startApp({ dataHome: dirs.home, env: dirs.env });
  });
  after(async () => {
    if (app?.child.exitCode === null) await app.stop();
    host?.child.kill();
    rmSync(dirs.home, { recursive: true, force: true });
  });

  const gdbus = (service, path, method, ...args) =>
    execFileSync("gdbus", ["call", "--session", "--dest", service, "--object-path", path, "--method", method, "--", ...args], {
      encoding: "utf8",
    });

  test("the item registers (again with a restarted host), a left click shows the main window and the menu's items act", async () => {
    const service = `org.kde.StatusNotifierItem-${app.child.pid}-1`;
    await app.waitFor(() => host.output().includes(`registered ${service}`), "the item's registration");

    const layout = gdbus(service, "/MenuBar", "com.canonical.dbusmenu.GetLayout", "0", "-1", "[]");
    const labels = [...layout.matchAll(/'label': <'([^']*)'>|'type': <'(separator)'>/g)].map((m) => m[1] ?? m[2]);
    assert.deepEqual(labels, ["Open Orbalune", "Quick Add", "separator", "Quit Orbalune"]);

    await app.request({ op: "close", window: "main" });
    await app.waitFor(async () => !(await visible(app, "main")), "main to hide");
    gdbus(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", "0", "0");
    await app.waitFor(() => visible(app, "main"), "main to show on a left click");

    await app.request({ op: "close", window: "main" });
    await app.waitFor(async () => !(await visible(app, "main")), "main to hide");
    gdbus(service, "/MenuBar", "com.canonical.dbusmenu.Event", "1", "clicked", "<0>", "0");
    await app.waitFor(() => visible(app, "main"), "main to show from the menu's Open Orbalune");

    // A host that restarts is given the item again.
    host.child.kill();
    await new Promise((resolve) => host.child.on("exit", resolve));
    host = await startTrayHost();
    await app.waitFor(() => host.output().includes(`registered ${service}`), "the item's registration with the new host");

    gdbus(service, "/MenuBar", "com.canonical.dbusmenu.Event", "4", "clicked", "<0>", "0");
    assert.deepEqual(await app.exited, { code: 0, signal: null });
  });
});

// Every path under `root` that is not a 0700 folder or a 0600 file. The web engine's own files
// inside the folders named in `sealed` take its umask; the folder keeps everyone else out.
function sharedPaths(root, sealed) {
  const shared = [];
  const walk = (path) => {
    const info = lstatSync(path);
    if (info.isSymbolicLink() || info.isSocket()) return;
    const expected = info.isDirectory() ? 0o700 : 0o600;
    if ((info.mode & 0o777) !== expected) shared.push(`${path} ${(info.mode & 0o777).toString(8)}`);
    if (info.isDirectory() && !sealed.includes(path)) for (const name of readdirSync(path)) walk(join(path, name));
  };
  walk(root);
  return shared;
}

describe("private files", () => {
  test("the data folder, database, journal and web data are the user's alone; an older open folder is tightened", async () => {
    const dirs = freshHome();
    const data = join(dirs.home, "ai.kestrava.orbalune");
    // A folder and database file left by an earlier version with the usual umask.
    mkdirSync(data, { mode: 0o755 });
    chmodSync(data, 0o755);
    writeFileSync(join(data, "orbalune.sqlite3"), "", { mode: 0o644 });
    chmodSync(join(data, "orbalune.sqlite3"), 0o644);
    const app = await startApp({ dataHome: dirs.home, env: dirs.env });
    try {
      await afterMigrations(app);
      await app.eval("localStorage.setItem('probe', 'x'); return true;");
      await invoke(app, "db_exec", { sql: "CREATE TABLE private_probe (a)", params: [] });
      for (const name of ["orbalune.sqlite3-wal", "orbalune.sqlite3-shm", "webdata", "webcache"])
        assert.ok(existsSync(join(data, name)), `${name} exists`);
      assert.deepEqual(sharedPaths(data, [join(data, "webdata"), join(data, "webcache")]), []);
    } finally {
      await app.stop();
      rmSync(dirs.home, { recursive: true, force: true });
    }
  });
});

describe("single instance without a session runtime folder", () => {
  test("starts though another user made the old shared folder first, and a second launch still hands over", async () => {
    const dirs = freshHome();
    // Deep enough that the socket's full path is longer than a socket address may be.
    const cache = join(dirs.home, "cache", "a-cache-folder-nested-deep-enough".repeat(3));
    // The temporary folder is the test's own, so the other user's folder in it harms no one else.
    const shared = join(dirs.home, "tmp");
    const taken = join(shared, `webshell-${process.getuid()}`);
    mkdirSync(taken, { recursive: true });
    chmodSync(taken, 0o777);
    if (process.getuid() === 0) chownSync(taken, 65534, 65534);
    const env = {
      XDG_RUNTIME_DIR: undefined,
      TMPDIR: shared,
      XDG_CACHE_HOME: cache,
      // The web processes would go on filling a shader cache there after the program ends.
      MESA_SHADER_CACHE_DISABLE: "true",
    };
    const app = await startApp({ dataHome: dirs.home, env });
    try {
      const runtime = join(cache, "webshell-runtime");
      assert.equal(lstatSync(runtime).mode & 0o777, 0o700);
      assert.ok(readdirSync(runtime).some((name) => name.endsWith(".sock")), "the socket is in the user's own folder");
      await app.eval(`window.__links = [];
        await window.__webshell.listen("deep-link://new-url", (urls) => window.__links.push(urls));
        return true;`);
      const second = await launchAgain(dirs.home, env, ["orbalune://auth/callback?token=y"]);
      assert.equal(second.code, 0, second.output);
      const links = await app.waitFor(async () => {
        const received = await app.eval("return window.__links");
        return received.length ? received : null;
      }, "the deep-link event");
      assert.deepEqual(links, [["orbalune://auth/callback?token=y"]]);
    } finally {
      await app.stop();
      // Web processes still ending may write a last file under the cache folder.
      for (let attempt = 0; ; attempt++) {
        try {
          rmSync(dirs.home, { recursive: true, force: true });
          break;
        } catch (error) {
          if (attempt === 50) throw error;
          await sleep(200);
        }
      }
    }
  });
});
