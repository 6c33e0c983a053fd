// What the desktop tests of signed-in behaviour share: the web build served as a browser gets it,
// the dev service on 127.0.0.1:3010 (the one address the shell's policy lets development builds
// reach), a gnome-keyring of the test's own on the private session bus, Chromium, and further
// launches of the program.
import { spawn, spawnSync } from "node:child_process";
import { chmodSync, createReadStream, existsSync, mkdirSync, mkdtempSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";

import { binary, startApp } from "./harness.mjs";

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

/**
 * A private home for one test: a runtime folder, a data home, a config home whose default browser
 * is `recorderScript` (a shell script given its URL as $1), so nothing opens a real browser.
 */
export function prepareDesktopHome(prefix, recorderScript = "#!/bin/sh\nexit 0\n") {
  const home = mkdtempSync(join(tmpdir(), prefix));
  mkdirSync(join(home, "run"), { mode: 0o700 });
  const recorder = join(home, "recorder.sh");
  writeFileSync(recorder, recorderScript);
  chmodSync(recorder, 0o755);
  mkdirSync(join(home, "data", "applications"), { recursive: true });
  mkdirSync(join(home, "config"));
  writeFileSync(join(home, "data", "applications", "recorder.desktop"),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${recorder} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`);
  writeFileSync(join(home, "config", "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/http=recorder.desktop\nx-scheme-handler/https=recorder.desktop\n");
  return { home, env: { XDG_RUNTIME_DIR: join(home, "run"), XDG_CONFIG_HOME: join(home, "config") } };
}

/** Asks for a sign-in link from the main window's sign-in screen; the service's record of it. */
export async function requestSignInLink(app, service, email) {
  await app.waitFor(() => app.eval(`return document.querySelector("input[name=email]") !== null`), "the sign-in screen");
  // These tests stay on the pages they open; the first-area prompt for a new user would move them.
  await app.eval(`
    localStorage.setItem("orbalune.onboarded", "1");
    const input = document.querySelector("input[name=email]");
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, ${JSON.stringify(email)});
    input.dispatchEvent(new Event("input", { bubbles: true }));
    await new Promise((r) => setTimeout(r, 50));
    document.querySelector("form button[type=submit]").click();
    return true;`);
  await app.waitFor(() => app.eval(`return document.querySelector("h1")?.textContent === "Check your email"`), "the sent view");
  return service.inspect(`/sign-in-links/last?email=${encodeURIComponent(email)}`);
}

/** Opens a sign-in link in the browser; the deep link its hand-over page asks for, if any. */
export async function handOver(browser, link) {
  const page = await browser.newPage();
  const cdp = await page.context().newCDPSession(page);
  const requested = [];
  cdp.on("Page.frameRequestedNavigation", (event) => requested.push(event.url));
  await cdp.send("Page.enable");
  await page.goto(link);
  await page.getByRole("heading", { name: "Opening Orbalune" }).waitFor();
  for (let i = 0; i < 100 && !requested.some((url) => url.startsWith("orbalune:")); i++) await sleep(50);
  await page.close();
  return { deepLink: requested.find((url) => url.startsWith("orbalune:")), requested };
}

/**
 * Everything a signed-in desktop test runs against, in `home` (from `prepareDesktopHome`): the
 * keyring, the web build, the service, Chromium and the program itself; `stop` ends them all.
 */
export async function startAccountWorld(home, env) {
  const world = {};
  world.stop = async () => {
    await world.app?.stop();
    await world.browser?.close();
    await world.service?.stop();
    world.web?.close();
    world.keyring?.kill();
  };
  try {
    world.keyring = await startKeyring(home);
    world.web = await serveWebBuild();
    world.service = await startService(world.web.origin);
    world.browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: chromiumFlags });
    world.app = await startApp({ dataHome: join(home, "data"), env });
  } catch (error) {
    await world.stop();
    throw error;
  }
  return world;
}

/**
 * Signs the program of `world` in as `email`: the link from the sign-in screen, the browser's
 * hand-over and a second launch with the deep link; ends on the signed-in main window.
 */
export async function signInThroughBrowser(world, home, env, email) {
  const { app } = world;
  const { link } = await requestSignInLink(app, world.service, email);
  const { deepLink, requested } = await handOver(world.browser, link);
  if (!deepLink) throw new Error(`the hand-over page opened no deep link: ${requested}`);
  const code = await launchAgain(join(home, "data"), env, [deepLink]);
  if (code !== 0) throw new Error(`the second launch ended with ${code}`);
  await app.waitFor(() => app.eval(`return location.pathname === "/today" && document.querySelector("nav.sidebar") !== null`), "the app signed in");
}
