// Starts the real desktop program (a build with test hooks) on the current X display and talks
// to it through its test control socket.
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import net from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { isRunning, processTree } from "./processes.mjs";

export const binary = resolve(process.env.ORBALUNE_BINARY ?? new URL("../../build/orbalune", import.meta.url).pathname);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** What `promise` gives, or undefined once `ms` have passed; the timer goes with the answer. */
function unlessLate(promise, ms) {
  let timer;
  const late = new Promise((resolve) => (timer = setTimeout(resolve, ms, undefined)));
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

/** Screenshots for review go with the browser tests' own, under app/test-results/screenshots. */
export const screenshotFolder = resolve(new URL("../../app/test-results/screenshots", import.meta.url).pathname);

export async function startApp({ env = {}, dataHome, args = [] } = {}) {
  const home = dataHome ?? mkdtempSync(join(tmpdir(), "orbalune-desktop-"));
  const socketPath = join(home, "control.sock");
  const started = Date.now();
  const child = spawn(binary, args, {
    // A config home of its own, so that the program's claim of its link scheme stays in the test.
    env: { ...process.env, XDG_DATA_HOME: home, XDG_CONFIG_HOME: join(home, "config"), WEBSHELL_TEST_CONTROL: socketPath, ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stdout.on("data", (d) => (output += d));
  child.stderr.on("data", (d) => (output += d));
  const exited = new Promise((r) => child.on("exit", (code, signal) => r({ code, signal })));
  let app;
  try {
    app = await attachApp(socketPath, { hasEnded: () => child.exitCode !== null, output: () => output });
  } catch (error) {
    // A program that never became ready is not left running behind the failed test.
    if (child.exitCode === null) child.kill("SIGTERM");
    await exited;
    throw error;
  }
  return Object.assign(app, {
    home,
    started,
    child,
    exited,
    async stop() {
      app.close();
      // The web and network processes may still write into the data folder after the program has
      // ended: whoever removes it next waits for them too.
      const helpers = child.exitCode === null ? processTree(child.pid).filter(({ pid }) => pid !== child.pid) : [];
      if (child.exitCode === null) child.kill("SIGTERM");
      // A program stuck in its main loop never handles the polite signal.
      const kill = setTimeout(() => child.kill("SIGKILL"), 15000);
      await exited;
      clearTimeout(kill);
      for (const deadline = Date.now() + 5000; helpers.some(({ pid }) => isRunning(pid)) && Date.now() < deadline; ) await sleep(25);
      if (!dataHome) rmSync(home, { recursive: true, force: true });
    },
  });
}

/**
 * Talks to a program started elsewhere (with WEBSHELL_TEST_CONTROL set to `socketPath`) once its
 * main page has run; `hasEnded` and `output` come from whoever started it.
 */
export async function attachApp(socketPath, { hasEnded, output, timeout = 20000 }) {
  const deadline = Date.now() + timeout;
  while (!existsSync(socketPath)) {
    if (hasEnded() || Date.now() > deadline) throw new Error(`app did not start:\n${output()}`);
    await sleep(25);
  }
  const control = await connect(socketPath);
  const app = {
    output,
    request: control.request,
    close: control.close,
    async eval(script, window = "main") {
      const reply = await control.request({ op: "eval", window, script });
      if (!reply.ok) throw new Error(reply.error);
      return reply.value;
    },
    /** Opens a further window of the app's own pages (test builds only). */
    async open(label, url = "index.html") {
      const reply = await control.request({ op: "open", window: label, url });
      if (!reply.ok) throw new Error(reply.error);
    },
    async window(label = "main") {
      const reply = await control.request({ op: "window", window: label });
      return reply.ok ? reply.value : null;
    },
    /** Saves what the window's page shows as `name` in the screenshot folder. */
    async screenshot(name, window = "main") {
      mkdirSync(screenshotFolder, { recursive: true });
      const reply = await control.request({ op: "snapshot", window, path: join(screenshotFolder, name) });
      if (!reply.ok) throw new Error(reply.error);
    },
    async waitFor(check, what, waitTimeout = 15000) {
      const end = Date.now() + waitTimeout;
      for (;;) {
        try {
          // A script sent while the page navigates may never be answered: give each check a few
          // seconds, then ask again rather than spend the whole wait on one lost reply.
          const value = await unlessLate(check(), Math.min(checkPatience, Math.max(1000, end - Date.now())));
          if (value) return value;
        } catch {
          // not ready yet
        }
        if (Date.now() > end) throw new Error(`timed out waiting for ${what}\n${output()}`);
        await sleep(50);
      }
    },
  };
  // The bridge exists once the entry page has run its first script.
  const pageDeadline = Date.now() + 15000;
  for (;;) {
    let ready = false;
    try {
      ready = await app.eval("return typeof window.__webshell === 'object' && document.readyState === 'complete'");
    } catch {
      // not ready yet
    }
    if (ready) return app;
    // A program that ended (a failed start) fails the test at once, with what it printed.
    const problem = hasEnded() ? "app ended before its main page ran" : Date.now() > pageDeadline ? "timed out waiting for the main page" : null;
    if (problem) {
      control.close();
      throw new Error(`${problem}\n${output()}`);
    }
    await sleep(50);
  }
}

/** How long one polling check may go unanswered before it is sent again. */
const checkPatience = 3000;

/** Longer than any seeding or page load a test asks the program for. */
const requestTimeout = 120000;

function connect(path) {
  return new Promise((resolvePromise, reject) => {
    const socket = net.createConnection(path);
    let buffer = "";
    let nextId = 1;
    const pending = new Map();
    const failures = new Map();
    socket.on("data", (chunk) => {
      buffer += chunk;
      let index;
      while ((index = buffer.indexOf("\n")) >= 0) {
        const reply = JSON.parse(buffer.slice(0, index));
        buffer = buffer.slice(index + 1);
        pending.get(reply.id)?.(reply);
        pending.delete(reply.id);
        failures.delete(reply.id);
      }
    });
    let closed = false;
    socket.on("error", reject);
    // A program that ends (or drops the connection) never answers: its pending requests fail
    // instead of waiting forever.
    socket.on("close", () => {
      closed = true;
      for (const fail of failures.values()) fail(new Error("the program closed its test control socket"));
      pending.clear();
      failures.clear();
    });
    socket.on("connect", () =>
      resolvePromise({
        request(body) {
          if (closed) return Promise.reject(new Error("the program closed its test control socket"));
          const id = nextId++;
          return new Promise((r, fail) => {
            // No request is left waiting for ever: a test fails with what was asked instead.
            const timer = setTimeout(() => {
              pending.delete(id);
              failures.delete(id);
              fail(new Error(`no answer in ${requestTimeout / 1000} s to ${JSON.stringify(body).slice(0, 200)}`));
            }, requestTimeout);
            timer.unref();
            pending.set(id, (reply) => {
              clearTimeout(timer);
              r(reply);
            });
            failures.set(id, (error) => {
              clearTimeout(timer);
              fail(error);
            });
            socket.write(JSON.stringify({ ...body, id }) + "\n");
          });
        },
        close: () => socket.end(),
      }),
    );
  });
}
