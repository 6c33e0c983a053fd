// The README's run command as a new user meets it: scripts/run-app.sh builds and starts the
// program and the local service in a home of the test's own; the link the service prints opens in
// the browser, whose hand-over reaches the program through orbalune:// and xdg-open; the same
// address is the web app, signed in against the same service; and quitting the program, from the
// tray or with Control+C, stops everything the script started. Binds 127.0.0.1:3010 and :5180.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import net from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";

import { askForSignInLink, chromium, chromiumFlags, handOver, root, startKeyring } from "./accountSupport.mjs";
import { attachApp, binary, screenshotFolder as screenshots } from "./harness.mjs";

const webApp = "http://127.0.0.1:5180";

const listening = (port) =>
  new Promise((resolve) => {
    const socket = net.connect(port, "127.0.0.1");
    socket.once("connect", () => {
      socket.destroy();
      resolve(true);
    });
    socket.once("error", () => resolve(false));
  });

// Whether any process of the group is left once its web processes have had a moment to follow.
async function groupAlive(pgid) {
  for (let i = 0; i < 100; i++) {
    try {
      process.kill(-pgid, 0);
    } catch {
      return false;
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  return true;
}

/** The script in its own process group, as a terminal runs it; the program is test-controlled. */
function runApp(env, controlSocket) {
  const started = Date.now();
  const child = spawn("bash", [join(root, "scripts/run-app.sh")], {
    cwd: tmpdir(),
    env: { ...env, ORBALUNE_BUILD_DIR: dirname(binary), WEBSHELL_TEST_CONTROL: controlSocket },
    detached: true,
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stdout.on("data", (d) => (output += d));
  child.stderr.on("data", (d) => (output += d));
  const exited = new Promise((r) => child.on("exit", (code, signal) => r({ code, signal })));
  return {
    child,
    started,
    exited,
    output: () => output,
    hasEnded: () => child.exitCode !== null || child.signalCode !== null,
  };
}

/** The link printed on its own line after the line that names the address. */
async function printedLink(run, email) {
  const said = `sign-in link for ${email} (open this link in a browser on this machine):`;
  for (let i = 0; i < 200; i++) {
    const lines = run.output().split("\n");
    const at = lines.indexOf(said);
    if (at >= 0 && at + 1 < lines.length - 1) return lines[at + 1];
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`no sign-in link printed for ${email}:\n${run.output()}`);
}

describe("scripts/run-app.sh", () => {
  let home, env, keyring, browser, run, app;
  const desktopEmail = `run-app-${Date.now()}@example.com`;
  const webEmail = `run-app-web-${Date.now()}@example.com`;

  before(async () => {
    assert.ok(!(await listening(3010)) && !(await listening(5180)), "127.0.0.1:3010 or :5180 is taken");
    mkdirSync(screenshots, { recursive: true });
    home = mkdtempSync(join(tmpdir(), "orbalune-run-app-"));
    mkdirSync(join(home, "run"), { mode: 0o700 });
    const { WEBSHELL_TEST_CONTROL: _control, XDG_CURRENT_DESKTOP: _desktop, ...inherited } = process.env;
    env = {
      ...inherited,
      HOME: home,
      XDG_RUNTIME_DIR: join(home, "run"),
      XDG_DATA_HOME: join(home, ".local/share"),
      XDG_CONFIG_HOME: join(home, ".config"),
      XDG_CACHE_HOME: join(home, ".cache"),
    };
    keyring = await startKeyring(home);
    browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: chromiumFlags });
  });
  after(async () => {
    app?.close();
    if (run && !run.hasEnded()) {
      process.kill(-run.child.pid, "SIGTERM");
      await run.exited;
    }
    await browser?.close();
    keyring?.kill();
    rmSync(home, { recursive: true, force: true });
  });

  test("the printed link, opened in the browser, hands over through xdg-open and signs the program in on /today", async () => {
    run = runApp(env, join(home, "control.sock"));
    // A first run may still have to build.
    app = await attachApp(join(home, "control.sock"), { hasEnded: run.hasEnded, output: run.output, timeout: 600_000 });
    assert.match(run.output(), /the browser version of the app is at http:\/\/127\.0\.0\.1:5180\/, signed in against the same service/);
    assert.ok(!/Building CXX object tests\//.test(run.output()), "the run command built the native tests");
    await app.waitFor(() => app.eval(`return document.querySelector("input[name=email]") !== null`), "the sign-in screen");
    await app.screenshot("run-app-1-sign-in.png");

    await askForSignInLink(app, desktopEmail);
    const link = await printedLink(run, desktopEmail);
    assert.ok(link.startsWith(`${webApp}/auth/callback?token=`) && link.endsWith("&client=desktop"), link);
    await app.screenshot("run-app-2-check-your-email.png");

    const { deepLink, requested } = await handOver(browser, link, {
      pressButton: true,
      screenshotPath: join(screenshots, "run-app-3-hand-over-page.png"),
    });
    assert.ok(deepLink?.startsWith("orbalune://auth/callback?token="), `the button asked for ${requested}`);

    // The browser's "open the external application?" question, answered yes: it hands the URL
    // to xdg-open, which finds the program through the scheme's default handler.
    assert.equal(
      execFileSync("xdg-mime", ["query", "default", "x-scheme-handler/orbalune"], { env, encoding: "utf8" }).trim(),
      "ai.kestrava.orbalune-handler.desktop",
    );
    execFileSync("xdg-open", [deepLink], { env, stdio: "ignore", timeout: 30_000 });
    await app.waitFor(
      () => app.eval(`return location.pathname === "/today" && document.querySelector("nav.sidebar") !== null`),
      "the program signed in on /today",
      30_000,
    );
    await app.screenshot("run-app-4-desktop-signed-in.png");
  });

  test("the served address is the web app: it signs in there against the same service", async () => {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    try {
      await page.goto(`${webApp}/`);
      await page.getByRole("textbox", { name: "Email" }).fill(webEmail);
      await page.getByRole("button", { name: "Email me a link" }).click();
      await page.getByRole("heading", { name: "Check your email" }).waitFor();
      const link = await printedLink(run, webEmail);
      assert.ok(link.startsWith(`${webApp}/auth/callback?token=`) && !link.includes("client="), link);
      await page.goto(link);
      await page.waitForURL(`${webApp}/today`);
      await page.locator("nav.sidebar").waitFor();
      await page.screenshot({ path: join(screenshots, "run-app-5-browser-signed-in.png") });
    } finally {
      await page.close();
    }
  });

  test("Quit from the tray ends the script and the service it started; nothing is left listening", async () => {
    const reply = await app.request({ op: "tray", action: "menu", item: "quit" });
    assert.ok(reply.ok, reply.error);
    app.close();
    assert.deepEqual(await run.exited, { code: 0, signal: null });
    assert.deepEqual([await listening(3010), await listening(5180), await groupAlive(run.child.pid)], [false, false, false]);
  });

  test("a second run starts signed in, and Control+C stops the program and the service", async (t) => {
    run = runApp(env, join(home, "control-2.sock"));
    app = await attachApp(join(home, "control-2.sock"), { hasEnded: run.hasEnded, output: run.output, timeout: 120_000 });
    t.diagnostic(`a run with nothing changed showed its window after ${Date.now() - run.started} ms`);
    assert.ok(!/npm run|vite|Building/.test(run.output()), `a run with nothing changed built again:\n${run.output()}`);
    await app.waitFor(() => app.eval(`return location.pathname === "/today" && document.querySelector("nav.sidebar") !== null`), "the program signed in");
    await app.screenshot("run-app-6-second-run.png");
    app.close();
    // A terminal's Control+C goes to the whole foreground group.
    process.kill(-run.child.pid, "SIGINT");
    assert.equal((await run.exited).code, 130);
    assert.deepEqual([await listening(3010), await listening(5180), await groupAlive(run.child.pid)], [false, false, false]);
  });
});
