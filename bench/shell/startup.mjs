// Start-up of the real program signed in on "/today", against the bare WebKitGTK program (the
// floor), launched in turn so they share the machine: launch to the last paint of the loaded page,
// CPU of the whole process tree until it settles, PSS of each process once settled, and (for the
// program) the quick-add shortcut's key press to a focused, empty field. Run by run.mjs.
import { spawn, execFileSync } from "node:child_process";
import { cpSync, existsSync, lstatSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { basename, join, resolve } from "node:path";
import { pathToFileURL } from "node:url";

import { prepareDesktopHome, startKeyring } from "../../tests/desktop/accountSupport.mjs";
import { startApp } from "../../tests/desktop/harness.mjs";
import { cpuTicks, processTree } from "../../tests/desktop/processes.mjs";
import { buildProbe, injectProbe } from "../../tests/desktop/probe.mjs";

const root = resolve(new URL("../..", import.meta.url).pathname);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const clockTick = 1000 / Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim());

// What each page shows once it has loaded. The page script reports, on the program's standard
// output, the first moment its page was ready and quiet for `quietMs`, with the frame after its
// last change; and, in the quick-add window, every moment its field is focused and empty. The
// hidden quick-add window is ready once its field exists.
const quietMs = 500;
const readiness = {
  floor: `(d) => d.querySelector("h1") !== null`,
  empty: `(d) => d.querySelector(".today-list .empty-line") !== null`,
  loaded: `(d) => d.querySelectorAll(".today-list .item-row").length > 0 && d.querySelectorAll(".today-timetable .grid-block").length > 0`,
};
const pageScript = (ready) => `(() => {
  const label = window.__webshell ? window.__webshell.label : "main";
  const now = () => performance.timeOrigin + performance.now();
  const report = (what, detail) => console.log("[startup-bench] " + JSON.stringify({ label, what, at: now(), ...detail }));
  const isReady = label === "quick-add" ? (d) => d.querySelector(".quick-add-input") !== null : ${ready};
  // A hidden window draws no frames.
  const nextFrame = (then) => (document.hidden ? setTimeout(then, 0) : requestAnimationFrame(() => setTimeout(then, 0)));
  let lastPaint = 0, pending = false, ready = false, quiet;
  const afterFrame = () => {
    pending = false;
    lastPaint = now();
    ready = ready || isReady(document);
    if (!ready) return;
    clearTimeout(quiet);
    quiet = setTimeout(() => report("settled", { lastPaint }), ${quietMs});
  };
  new MutationObserver(() => {
    if (pending) return;
    pending = true;
    nextFrame(afterFrame);
  }).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
  const quickAddReady = () => {
    const field = document.querySelector(".quick-add-input");
    if (field && document.activeElement === field && field.value === "" && document.hasFocus()) report("quick-add-focused", {});
  };
  addEventListener("focus", quickAddReady);
  addEventListener("focusin", quickAddReady, true);
})();`;

// With STARTUP_BENCH_PROBE=1, every page also reports where its start went: its load timings,
// each script it fetched, its paints, every bridge call, each frame that changed the page and every
// stretch of over 50 ms in which its thread ran no timer, for the first eight seconds.
const probeScript = `(() => {
  const label = window.__webshell ? window.__webshell.label : "main";
  const now = () => performance.timeOrigin + performance.now();
  const log = (what, detail) => console.log("[startup-probe] " + JSON.stringify({ label, what, at: now(), ...detail }));
  const until = now() + 8000;
  let last = now();
  const tick = () => {
    const at = now();
    if (at - last > 50) log("blocked", { from: last, ms: Math.round(at - last) });
    last = at;
    if (at < until) setTimeout(tick, 5);
  };
  setTimeout(tick, 5);
  const port = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.webshell;
  if (port) {
    const post = port.postMessage.bind(port);
    port.postMessage = (message) => {
      const from = now();
      const cmd = /"cmd":"([^"]*)"/.exec(message)?.[1];
      const sqlAt = message.indexOf('"sql":"');
      const sql = sqlAt < 0 ? undefined : message.slice(sqlAt + 7, sqlAt + 67);
      const done = () => log("call", { cmd, sql, from, ms: Math.round(now() - from), bytes: message.length });
      const reply = post(message);
      reply.then(done, done);
      return reply;
    };
  }
  let changes = 0, frame = false;
  let first;
  new MutationObserver((records) => {
    const describe = ({ type, target, attributeName, addedNodes, removedNodes }) => {
      const node = (n) => (n.nodeName || "") + (typeof n.className === "string" && n.className ? "." + n.className.split(" ")[0] : "");
      const children = [...addedNodes].map((n) => "+" + node(n)).concat([...removedNodes].map((n) => "-" + node(n))).join(" ");
      return type + " " + node(target) + (attributeName ? " @" + attributeName : "") + (children ? " " + children : "");
    };
    if (changes === 0) first = records.slice(0, 4).map(describe).join("; ");
    changes += records.length;
    if (frame || now() > until) return;
    frame = true;
    const after = () => { log("dom-change", { records: changes, first, nodes: document.getElementsByTagName("*").length }); changes = 0; frame = false; };
    document.hidden ? setTimeout(after, 0) : requestAnimationFrame(after);
  }).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
  setTimeout(() => {
    const [nav] = performance.getEntriesByType("navigation");
    if (nav) log("navigation", Object.fromEntries(["fetchStart", "responseEnd", "domInteractive", "domContentLoadedEventEnd", "loadEventEnd"].map((k) => [k, Math.round(nav[k])])));
    for (const entry of performance.getEntriesByType("resource"))
      log("resource", { name: entry.name.replace(/^.*\\//, ""), start: Math.round(entry.startTime), ms: Math.round(entry.duration), bytes: entry.decodedBodySize || entry.encodedBodySize });
    for (const entry of performance.getEntriesByType("mark")) log("mark", { name: entry.name, at: performance.timeOrigin + entry.startTime });
    for (const entry of performance.getEntriesByType("paint")) log("paint", { name: entry.name, start: Math.round(entry.startTime) });
    const memory = performance.memory;
    if (memory) log("heap", { used: memory.usedJSHeapSize });
  }, 1200);
})();`;

/** User and system CPU of the tree, in milliseconds. */
const treeCpu = (pid) => processTree(pid).reduce((sum, { pid: member }) => sum + cpuTicks(member), 0) * clockTick;

/** `measure` of each process of the tree, keyed by name; web processes one by one, in start order. */
function byProcess(pid, measure) {
  const byName = {};
  for (const { pid: member, name } of processTree(pid).sort((a, b) => a.pid - b.pid)) {
    try {
      let key = name;
      for (let n = 2; key in byName; n++) key = `${name} #${n}`;
      byName[key] = measure(member);
    } catch {
      // ended meanwhile
    }
  }
  return byName;
}

const pssMegabytes = (pid) =>
  Number(/^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"))?.[1] ?? 0) / 1024;

/**
 * One launch: spawned now, measured until settled, then (for the program) the quick-add shortcut;
 * with `shortcutEarly`, the shortcut is pressed as soon as the main page has settled instead.
 */
async function launch({ command, args, env, quickAdd, shortcutEarly = false }) {
  const started = Date.now();
  // STARTUP_BENCH_PERF=<folder> records each launch's whole tree with `perf` (figures then include perf's own work).
  const perfDir = process.env.STARTUP_BENCH_PERF;
  const spawned = perfDir
    ? ["perf", ["record", "-q", "-g", "-F", "999", "-o", join(perfDir, `${basename(command)}-${started}.data`), "--", command, ...args]]
    : [command, args];
  const child = spawn(...spawned, { env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "pipe"] });
  const reports = [];
  let output = "";
  let waiting = null;
  const onLine = (line) => {
    const at = line.indexOf("[startup-bench] ");
    const probeAt = line.indexOf("[startup-probe] ");
    if (probeAt >= 0) {
      const { label, what, at: when, ...detail } = JSON.parse(line.slice(probeAt + 16));
      if (detail.from !== undefined) detail.from = Math.round(detail.from - started);
      process.stderr.write(`  ${Math.round(when - started)} ms ${label} ${what} ${JSON.stringify(detail)}\n`);
      return;
    }
    if (at < 0) return;
    const report = JSON.parse(line.slice(at + 16));
    if (process.env.STARTUP_BENCH_VERBOSE) process.stderr.write(`  ${report.label} ${report.what} at ${Math.round(report.at - started)} ms\n`);
    reports.push(report);
    waiting?.();
  };
  // WebKit writes page console messages to standard error, whatever the setting's name says.
  for (const stream of [child.stdout, child.stderr]) {
    let buffered = "";
    stream.on("data", (chunk) => {
      output += chunk;
      buffered += chunk;
      let end;
      while ((end = buffered.indexOf("\n")) >= 0) {
        onLine(buffered.slice(0, end));
        buffered = buffered.slice(end + 1);
      }
    });
  }
  const exited = new Promise((r) => child.on("exit", r));
  const report = async (accept, what, timeout = 120_000) => {
    const deadline = Date.now() + timeout;
    for (;;) {
      const found = reports.find(accept);
      if (found) return found;
      if (child.exitCode !== null || Date.now() > deadline) throw new Error(`no ${what} from ${command}:\n${output.slice(-4000)}`);
      await new Promise((r) => {
        waiting = r;
        setTimeout(r, 200);
      });
    }
  };
  const pressShortcut = async () => {
    const pressed = Date.now();
    execFileSync("xdotool", ["key", "ctrl+shift+space"]);
    const focused = await report((r) => r.label === "quick-add" && r.what === "quick-add-focused" && r.at >= pressed - 5, "focused quick-add field", 20_000);
    return focused.at - pressed;
  };
  try {
    const settledPage = await report((r) => r.label === "main" && r.what === "settled", "settled page");
    const early = quickAdd && shortcutEarly ? await pressShortcut() : undefined;
    // The hidden quick-add window is part of a settled program, however late it is made.
    if (quickAdd) await report((r) => r.label === "quick-add" && r.what === "settled", "loaded quick-add page");
    // Then the whole tree quiet: under 10% of one core over a quarter of a second.
    let cpu = treeCpu(child.pid);
    let settled = Date.now();
    for (let i = 0; i < 40; i++) {
      await sleep(250);
      const next = treeCpu(child.pid);
      if (next - cpu <= 25) break;
      cpu = next;
      settled = Date.now();
    }
    const result = {
      lastPaint: settledPage.lastPaint - started,
      settled: settled - started,
      cpu,
      cpuByProcess: byProcess(child.pid, (member) => cpuTicks(member) * clockTick),
      pss: byProcess(child.pid, pssMegabytes),
    };
    if (quickAdd) result.quickAdd = early ?? (await pressShortcut());
    return result;
  } finally {
    // Under perf, the program ends first, so that perf writes its record and ends with it.
    const program = perfDir ? processTree(child.pid).find(({ pid }) => pid !== child.pid) : undefined;
    if (program) process.kill(program.pid, "SIGTERM");
    else child.kill("SIGTERM");
    await exited;
    // The web and network processes end with their program; the next launch starts from none.
    await sleep(500);
  }
}

/** The Today fixture, moved to this day in its zone, built from its TypeScript source. */
async function todayFixture() {
  const appDir = join(root, "app");
  const vite = await import(pathToFileURL(createRequire(join(appDir, "package.json")).resolve("vite")).href);
  const outDir = mkdtempSync(join(tmpdir(), "orbalune-startup-seed-"));
  try {
    await vite.build({
      configFile: false,
      root: appDir,
      logLevel: "warn",
      publicDir: false,
      build: {
        outDir,
        emptyOutDir: true,
        minify: false,
        lib: { entry: join(root, "bench/shell/todaySeed.ts"), formats: ["es"], fileName: () => "seed.mjs" },
      },
    });
    const { todaySeed, benchZone } = await import(pathToFileURL(join(outDir, "seed.mjs")).href);
    const today = new Intl.DateTimeFormat("en-CA", { timeZone: benchZone }).format(new Date());
    return { seed: todaySeed(today), zone: benchZone };
  } finally {
    rmSync(outDir, { recursive: true, force: true });
  }
}

/** A data home signed in (a stored session, offline) and onboarded, with `seed` saved. */
async function prepareHome(name, env, seed) {
  const { home, env: homeEnv } = prepareDesktopHome(`orbalune-startup-${name}-`);
  const allEnv = { ...homeEnv, ...env };
  // A loaded machine can take longer than the harness waits for a first start.
  let app;
  for (let attempt = 1; !app; attempt++) {
    try {
      app = await startApp({ dataHome: join(home, "data"), env: allEnv });
    } catch (error) {
      if (attempt === 3) throw error;
    }
  }
  try {
    await app.waitFor(() => app.eval('return document.getElementById("root")?.childElementCount > 0'), "the app's start-up");
    await injectProbe(app, "main");
    await app.eval("return window.__probe.open({ migrate: true });");
    if (seed) await app.eval(`await window.__probe.seed(${JSON.stringify(seed)}); return true;`);
    await app.eval(`return window.__probe.storeRefreshToken("startup-bench-token");`);
    await app.eval(`
      localStorage.setItem("orbalune.account", JSON.stringify({ userId: "bench-user", isSignedIn: true }));
      localStorage.setItem("orbalune.onboarded", "1");
      return true;`);
  } finally {
    await app.stop();
  }
  return { home, env: { ...allEnv, XDG_DATA_HOME: join(home, "data") } };
}

const quantile = (values, q) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(q * values.length))];

export async function runStartup({ launches, buildDir, programs }) {
  if (!process.env.DBUS_SESSION_BUS_ADDRESS) throw new Error("run the start-up bench inside dbus-run-session: it needs a keyring");
  for (const { binary } of programs) if (!existsSync(binary)) throw new Error(`no program at ${binary}`);
  buildProbe();
  const scriptDir = mkdtempSync(join(tmpdir(), "orbalune-startup-scripts-"));
  const scriptFor = (name) => {
    const path = join(scriptDir, `${name}.js`);
    writeFileSync(path, pageScript(readiness[name]) + (process.env.STARTUP_BENCH_PROBE ? probeScript : ""));
    return path;
  };
  const { home: keyringHome } = prepareDesktopHome("orbalune-startup-keyring-");
  const keyring = await startKeyring(keyringHome);
  const homes = [];
  try {
    const { seed, zone } = await todayFixture();
    const env = { TZ: zone };
    // STARTUP_BENCH_DATASETS=empty (or loaded) measures one data set alone.
    const wanted = (process.env.STARTUP_BENCH_DATASETS ?? "empty,loaded").split(",");
    const datasets = [];
    if (wanted.includes("empty")) datasets.push({ name: "empty", ...(await prepareHome("empty", env, null)) });
    if (wanted.includes("loaded")) datasets.push({ name: "loaded", ...(await prepareHome("loaded", env, seed)) });
    homes.push(...datasets.map((d) => d.home));
    const floor = { command: `${buildDir}/bench/shell/bench_bare_webview`, args: ["--page-script", scriptFor("floor")], env: {} };
    // Each program starts from its own copy of a data set: what one build leaves behind when it ends
    // (a log to replay, web caches) must not meet another build's next launch.
    const ownCopy = (dataset, program) => {
      const copy = `${dataset.home}-${program.name}`;
      // Sockets (the test control's, a single-instance one) belong to a program that has ended.
      cpSync(dataset.home, copy, { recursive: true, filter: (from) => !lstatSync(from).isSocket() });
      homes.push(copy);
      const moved = (value) => (value.startsWith(dataset.home) ? copy + value.slice(dataset.home.length) : value);
      return Object.fromEntries(Object.entries(dataset.env).map(([name, value]) => [name, moved(value)]));
    };
    const runs = [];
    for (const dataset of datasets) {
      const script = scriptFor(dataset.name);
      for (const program of programs)
        runs.push({
          key: `${program.name}/${dataset.name}`,
          launch: { command: program.binary, args: [], env: { ...ownCopy(dataset, program), WEBSHELL_TEST_PAGE_SCRIPT: script }, quickAdd: true },
        });
    }
    // The shortcut as soon as the page is up, before a program that waits has made the panel.
    if (wanted.includes("empty"))
      for (const program of programs)
        runs.push({
          key: `${program.name}/empty, shortcut at once`,
          launch: { ...runs.find((run) => run.key === `${program.name}/empty`).launch, shortcutEarly: true },
        });
    runs.push({ key: "floor", launch: floor });
    const results = Object.fromEntries(runs.map((run) => [run.key, []]));
    // One round not counted: caches and the web data of each home are warm afterwards.
    for (let round = 0; round <= launches; round++) {
      for (const run of runs) {
        const result = await launch(run.launch);
        if (round > 0) results[run.key].push(result);
        process.stderr.write(`[startup] round ${round} ${run.key}: last paint ${result.lastPaint} ms, cpu ${Math.round(result.cpu)} ms, ` +
          `pss ${Math.round(Object.values(result.pss).reduce((a, b) => a + b, 0))} MB, ` +
          `cpu by process ${JSON.stringify(Object.fromEntries(Object.entries(result.cpuByProcess).map(([k, v]) => [k, Math.round(v)])))}${result.quickAdd !== undefined ? `, quick add ${Math.round(result.quickAdd)} ms` : ""}\n`);
      }
    }
    return results;
  } finally {
    keyring.kill();
    for (const home of [...homes, keyringHome, scriptDir]) rmSync(home, { recursive: true, force: true });
  }
}

export function startupTable(results, launches) {
  const figure = (values, unit, digits = 0) =>
    `${quantile(values, 0.5).toFixed(digits)} ${unit} (p95 ${quantile(values, 0.95).toFixed(digits)})`;
  const total = (pss) => Object.values(pss).reduce((a, b) => a + b, 0);
  const floor = results.floor;
  const lines = [`${launches} launches each after one warm-up, interleaved; medians with p95 in brackets; ratios of medians to the floor\n`];
  const columns = Object.keys(results).filter((key) => key !== "floor");
  lines.push(`| figure | ${columns.join(" | ")} | floor |`, `|---|${columns.map(() => "---|").join("")}---|`);
  const row = (label, pick, unit, digits = 0, ratio = true) => {
    const floorValue = floor.length > 0 && pick(floor[0]) !== undefined ? quantile(floor.map(pick), 0.5) : undefined;
    const cells = columns.map((key) => {
      const values = results[key].map(pick).filter((v) => v !== undefined);
      if (values.length === 0) return "–";
      const text = figure(values, unit, digits);
      return ratio && floorValue ? `${text}, ${(quantile(values, 0.5) / floorValue).toFixed(2)}×` : text;
    });
    const floorCell = floorValue === undefined ? "–" : figure(floor.map(pick), unit, digits);
    lines.push(`| ${label} | ${cells.join(" | ")} | ${floorCell} |`);
  };
  // Each launch against the floor's launch of the same round: the machine's drift over a run moves
  // both, so these medians are steadier than the ratio of medians above them.
  const sameRound = (label, pick) => {
    const cells = columns.map((key) => {
      const ratios = results[key].map((r, round) => pick(r) / pick(floor[round])).filter(Number.isFinite);
      return ratios.length === 0 ? "–" : `${quantile(ratios, 0.5).toFixed(2)}× (p95 ${quantile(ratios, 0.95).toFixed(2)}×)`;
    });
    lines.push(`| ${label} | ${cells.join(" | ")} | 1× |`);
  };
  row("launch to last paint", (r) => r.lastPaint, "ms");
  sameRound("last paint ÷ the round's floor", (r) => r.lastPaint);
  row("launch to settled", (r) => r.settled, "ms");
  row("CPU until settled", (r) => r.cpu, "ms");
  sameRound("CPU ÷ the round's floor", (r) => r.cpu);
  row("PSS of the process tree", (r) => total(r.pss), "MB");
  const names = [...new Set(Object.values(results).flatMap((runs) => runs.flatMap((r) => Object.keys(r.pss))))].sort();
  for (const name of names) row(`PSS: ${name}`, (r) => r.pss[name], "MB", 0, false);
  const cpuNames = [...new Set(Object.values(results).flatMap((runs) => runs.flatMap((r) => Object.keys(r.cpuByProcess))))].sort();
  for (const name of cpuNames) row(`CPU: ${name}`, (r) => r.cpuByProcess[name], "ms", 0, false);
  row("quick-add key to focused empty field", (r) => r.quickAdd, "ms", 0, false);
  return lines.join("\n");
}
