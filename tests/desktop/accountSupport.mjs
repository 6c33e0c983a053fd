// What the desktop tests of signed-in behaviour share: the web build served as a browser gets it,
// the dev service on 127.0.0.1:3010 (the one address the shell's policy lets development builds
// reach), a gnome-keyring of the test's own on the private session bus, Chromium, and further
// launches of the program.
import { spawn, spawnSync } from "node:child_process";
import { createReadStream, existsSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join, resolve } from "node:path";

import { binary } from "./harness.mjs";

export const root = resolve(new URL("../..", import.meta.url).pathname);
export const { chromium } = await import(join(root, "app/node_modules/playwright-core/index.mjs"));
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
export const chromiumFlags = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync"];

// The web build, as a browser gets it, on a port of its own.
export function serveWebBuild() {
  const dist = join(root, "app/dist");
  const types = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css", ".wasm": "application/wasm" };
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, "http://x").pathname);
    let file = resolve(dist, "." + path);
    if (!file.startsWith(dist) || !existsSync(file) || !statSync(file).isFile()) file = join(dist, "index.html");
    response.writeHead(200, { "content-type": types[extname(file)] ?? "application/octet-stream" });
    createReadStream(file).pipe(response);
  });
  return new Promise((ready) => server.listen(0, "127.0.0.1", () => ready({ origin: `http://127.0.0.1:${server.address().port}`, close: () => server.close() })));
}

// The service with its request log on: the log names method and path, so refreshes can be counted.
export async function startService(webOrigin) {
  if (!existsSync(join(root, "devservice/dist/src/main.js"))) spawnSync("npm", ["run", "--silent", "build"], { cwd: join(root, "devservice"), stdio: "inherit" });
  const child = spawn(process.execPath, [join(root, "devservice/dist/src/main.js"), "--test", "--memory",
    "--port", "3010", "--control-port", "3011", "--web-app-url", webOrigin, "--allowed-origins", `${webOrigin},app://localhost`],
  { stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  child.stdout.on("data", (d) => (output += d));
  child.stderr.on("data", (d) => (output += d));
  for (let i = 0; i < 200 && !output.includes("test control API on"); i++) await sleep(50);
  if (!output.includes("test control API on")) throw new Error(`dev service did not start:\n${output}`);
  const control = "http://127.0.0.1:3011";
  const reply = async (response) => {
    const text = await response.text();
    if (!response.ok) throw new Error(`${response.status} ${text}`);
    return text ? JSON.parse(text) : undefined;
  };
  return {
    log: () => output,
    inspect: async (path) => reply(await fetch(control + path)),
    control: async (path, body = {}) =>
      reply(await fetch(control + path, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) })),
    stop: async () => {
      child.kill("SIGTERM");
      await new Promise((r) => child.once("exit", r));
    },
  };
}

// A fresh gnome-keyring on this session bus, its login collection created and unlocked.
export async function startKeyring(home) {
  const daemon = spawn("gnome-keyring-daemon", ["--foreground", "--unlock", "--components=secrets"], {
    env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "keyring-data"), XDG_RUNTIME_DIR: join(home, "run") },
    stdio: ["pipe", "ignore", "ignore"],
  });
  daemon.stdin.end("test-keyring-password");
  // Asking the secret service anything before the daemon owns its name would start another one
  // through bus activation, with a locked keyring.
  const owned = () => spawnSync("dbus-send", ["--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
    "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"], { encoding: "utf8" }).stdout?.includes("boolean true");
  for (let i = 0; i < 100 && !owned(); i++) await sleep(100);
  for (let i = 0; i < 100; i++) {
    const alias = spawnSync("dbus-send", ["--session", "--print-reply", "--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
      "org.freedesktop.Secret.Service.ReadAlias", "string:default"], { encoding: "utf8" });
    if (alias.stdout?.includes("collection/")) return daemon;
    await sleep(100);
  }
  daemon.kill();
  throw new Error("gnome-keyring did not start");
}

export function launchAgain(home, env, args) {
  const { WEBSHELL_TEST_CONTROL: _hooks, ...inherited } = process.env;
  const child = spawn(binary, args, { env: { ...inherited, XDG_DATA_HOME: home, ...env }, stdio: "ignore" });
  return new Promise((done) => child.on("exit", (code) => done(code)));
}
