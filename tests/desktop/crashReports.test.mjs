// Native crash reports of the real program: a private home whose path names a user, a local
// recorder in place of the crash-report service, and crashes the test build can be told to make.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, describe, test } from "node:test";

const root = resolve(new URL("../..", import.meta.url).pathname);
const userName = "zelda-plantedname";
const base = mkdtempSync(join(tmpdir(), "orbalune-crash-"));
const home = join(base, "home", userName);
const dataHome = join(home, ".local", "share");
const dataDir = join(dataHome, "ai.kestrava.orbalune");
const marker = join(dataDir, "share-usage-off");
const spool = join(dataDir, "crash-reports");
// Where the updater installs it: under the home directory.
const installed = join(dataDir, "app", "current", "orbalune");
mkdirSync(join(dataDir, "app", "current"), { recursive: true });
copyFileSync(resolve(process.env.ORBALUNE_BINARY ?? join(root, "build/orbalune")), installed);
process.env.ORBALUNE_BINARY = installed;
const { startApp } = await import("./harness.mjs");

const plantedMessage = "planted crash message for someone@example.com";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function startRecorder() {
  const child = spawn(process.execPath, [join(root, "devservice/dist/src/main.js"), "--test", "--quiet", "--memory", "--port", "0", "--control-port", "0"],
    { stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  return new Promise((ready, fail) => {
    const read = (chunk) => {
      output += chunk;
      const service = /listening on (http:\/\/\S+)/.exec(output)?.[1];
      const control = /test control API on (http:\/\/\S+)/.exec(output)?.[1];
      if (service && control) ready({ child, service, control });
    };
    child.stdout.on("data", read);
    child.stderr.on("data", read);
    child.once("exit", (code) => fail(new Error(`recorder exited with ${code}\n${output}`)));
  });
}

describe("native crash reports", () => {
  let recorder;
  let env;
  const inspect = async (path) => (await fetch(`${recorder.control}${path}`)).json();
  const clear = () => fetch(`${recorder.control}/recorder/clear`, { method: "POST", body: "{}" });
  const spooled = () => (existsSync(spool) ? readdirSync(spool).filter((name) => !name.endsWith(".partial")) : []);

  before(async () => {
    recorder = await startRecorder();
    // A session runtime folder of its own, as a desktop session has: without one the program's
    // single-instance socket would go under the cache of this deep private home, past the
    // length a socket path may have.
    env = { HOME: home, XDG_RUNTIME_DIR: mkdtempSync(join(base, "run-")), CRASHREPORT_DSN: `http://0123456789abcdef0123456789abcdef@${new URL(recorder.service).host}/ingest/42` };
  });
  after(() => {
    recorder?.child.kill("SIGTERM");
    rmSync(base, { recursive: true, force: true });
  });

  async function start() {
    // The harness keeps a given data home: the last run's socket must not look like this one's.
    rmSync(join(dataHome, "control.sock"), { force: true });
    return startApp({ env, dataHome });
  }

  /** Asks the page to crash the process the given way and waits for it to end. */
  async function crash(app, kind) {
    void app.eval(`window.__webshell.invoke("test_crash", ${JSON.stringify({ kind, message: plantedMessage })}); return true`).catch(() => {});
    const { signal } = await app.exited;
    await app.stop();
    return signal;
  }

  /** Starts, lets the sender run, stops; gives what reached the recorder. */
  async function nextStart() {
    await clear();
    const app = await start();
    await sleep(2500);
    await app.stop();
    return { requests: await inspect("/recorder/requests"), connections: await inspect("/recorder/connections") };
  }

  test("the page's choice creates and removes the marker before the command replies", async () => {
    const app = await start();
    try {
      // The page mirrors its stored choice to the shell as it starts; the calls below come after it.
      await app.waitFor(() => app.eval(`return document.getElementById("root")?.childElementCount > 0 || null`), "the page's start");
      await app.eval(`return window.__webshell.invoke("set_share_usage", { isSharing: false })`);
      assert.ok(existsSync(marker));
      await app.eval(`return window.__webshell.invoke("set_share_usage", { isSharing: true })`);
      assert.ok(!existsSync(marker));
      // A stored "off" is mirrored to the shell by the next page start.
      await app.eval(`localStorage.setItem("orbalune.shareUsage", "off"); location.reload(); return true`);
      await app.waitFor(() => existsSync(marker), "the marker after a reload");
      await app.eval(`localStorage.removeItem("orbalune.shareUsage"); location.reload(); return true`);
      await app.waitFor(() => !existsSync(marker), "the marker removed after a reload");
    } finally {
      await app.stop();
    }
  });

  for (const { kind, type } of [{ kind: "abort", type: "SIGABRT" }, { kind: "throw", type: "std::runtime_error" }]) {
    test(`a crash by ${kind} leaves one report that the next start sends without message, user name or home`, async () => {
      rmSync(spool, { recursive: true, force: true });
      const signal = await crash(await start(), kind);
      assert.equal(signal, "SIGABRT");
      assert.equal(spooled().length, 1, `spool: ${spooled()}`);
      for (const name of spooled()) assert.ok(!readFileSync(join(spool, name), "latin1").includes("planted crash message"), "the message is never written");
      const { requests } = await nextStart();
      assert.equal(requests.length, 1);
      const [header, item, payload] = requests[0].body.split("\n");
      assert.equal(JSON.parse(header).dsn, env.CRASHREPORT_DSN);
      assert.equal(JSON.parse(item).length, Buffer.byteLength(payload));
      assert.match(requests[0].headers["x-sentry-auth"], /sentry_key=0123456789abcdef0123456789abcdef/);
      const event = JSON.parse(payload);
      const exception = event.exception.values[0];
      assert.equal(exception.type, type);
      assert.equal(exception.value, undefined);
      assert.ok(exception.stacktrace.frames.length > 0);
      assert.equal(event.platform, "native");
      assert.equal(event.level, "fatal");
      assert.match(event.release, /^orbalune-desktop-native@0\.1\.0\+[0-9a-f]{40}$/);
      assert.ok(event.debug_meta.images.some((image) => image.code_file === "~/.local/share/ai.kestrava.orbalune/app/current/orbalune" && image.code_id));
      const everything = JSON.stringify(requests);
      for (const secret of [userName, home, "planted crash message", "someone@example.com"]) assert.ok(!everything.includes(secret), secret);
      assert.deepEqual(spooled(), []);
    });
  }

  /** Sets the choice the way the settings row does: stored for the pages, mirrored to the shell. */
  async function setSharing(app, on) {
    await app.eval(`${on ? 'localStorage.removeItem("orbalune.shareUsage")' : 'localStorage.setItem("orbalune.shareUsage", "off")'};
      return window.__webshell.invoke("set_share_usage", { isSharing: ${on} })`);
  }

  test("with sharing off a crash leaves nothing and the next start opens no connection", async () => {
    rmSync(spool, { recursive: true, force: true });
    const app = await start();
    await setSharing(app, false);
    assert.ok(existsSync(marker));
    await crash(app, "abort");
    assert.deepEqual(spooled(), []);
    const { requests, connections } = await nextStart();
    assert.deepEqual(requests, []);
    assert.deepEqual(connections, []);
    const again = await start();
    await setSharing(again, true);
    await again.stop();
  });

  test("a report spooled while sharing was on is deleted unsent when the marker is there at the next start", async () => {
    rmSync(spool, { recursive: true, force: true });
    await crash(await start(), "abort");
    assert.equal(spooled().length, 1);
    writeFileSync(marker, "");
    try {
      const { connections } = await nextStart();
      assert.deepEqual(connections, []);
      assert.deepEqual(spooled(), []);
    } finally {
      rmSync(marker, { force: true });
    }
  });

  test("a crash before setup with the marker present is never sent", async () => {
    rmSync(spool, { recursive: true, force: true });
    writeFileSync(marker, "");
    try {
      const child = spawn(installed, [], { env: { ...process.env, ...env, XDG_DATA_HOME: dataHome, ORBALUNE_TEST_CRASH_BEFORE_SETUP: "1" }, stdio: "ignore" });
      const [, signal] = await new Promise((r) => child.once("exit", (...result) => r(result)));
      assert.equal(signal, "SIGABRT");
      assert.deepEqual(spooled(), []);
      const { connections } = await nextStart();
      assert.deepEqual(connections, []);
    } finally {
      rmSync(marker, { force: true });
    }
  });
});
