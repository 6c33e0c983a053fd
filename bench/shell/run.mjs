// Shell benchmark: command round trip (2,000 sequential calls; median and p99) and process start
// to first contentful paint, for the real program and for a bare WebKitGTK program (the floor),
// launched alternately so both see the same machine.
//   xvfb-run -a -s "-screen 0 1920x1080x24" bash -c 'openbox & node bench/shell/run.mjs [launches]'
// With "startup", the program signed in on Today (an empty database and 10,000 tasks) against the
// floor: last paint, CPU until settled, PSS of every process, and the quick-add shortcut. Give an
// earlier build as ORBALUNE_BASELINE to measure it in the same run. It needs a keyring, so a
// private session bus, and the fixed ports no other test holds:
//   flock /tmp/orbalune-desktop.lock xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
//     bash -c 'openbox & node bench/shell/run.mjs startup [launches]'
import { spawn } from "node:child_process";
import { resolve } from "node:path";

const startup = process.argv[2] === "startup";
const launches = Number(process.argv[startup ? 3 : 2] ?? 5);
const buildDir = resolve(process.env.ORBALUNE_BUILD ?? new URL("../../build-test", import.meta.url).pathname);
process.env.ORBALUNE_BINARY ??= `${buildDir}/orbalune`;
const { startApp } = await import("../../tests/desktop/harness.mjs");

if (startup) {
  const { runStartup, startupTable } = await import("./startup.mjs");
  // ORBALUNE_VARIANTS="name=binary,…" adds further builds, each a column of its own.
  const variants = (process.env.ORBALUNE_VARIANTS ?? "").split(",").filter(Boolean).map((entry) => {
    const [name, binary] = entry.split("=");
    return { name, binary: resolve(binary) };
  });
  const programs = [
    ...(process.env.ORBALUNE_BASELINE ? [{ name: "before", binary: resolve(process.env.ORBALUNE_BASELINE) }] : []),
    ...variants,
    { name: process.env.ORBALUNE_BASELINE ? "after" : "program", binary: process.env.ORBALUNE_BINARY },
  ];
  console.log(startupTable(await runStartup({ launches, buildDir, programs }), launches));
  process.exit(0);
}

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};

const measure = `
  await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const paint = performance.getEntriesByType("paint").find((e) => e.name === "first-contentful-paint")
    ?? performance.getEntriesByType("paint")[0];
  const firstPaint = paint ? performance.timeOrigin + paint.startTime : null;
  // WebKit coarsens page clocks to 1 ms, so each sample is the mean of a batch of 20 calls.
  const samples = [];
  for (let batch = 0; batch < 100; batch++) {
    const t = performance.now();
    for (let i = 0; i < 20; i++) await window.__webshell.invoke("plugin:app|version", {});
    samples.push((performance.now() - t) / 20);
  }
  return { firstPaint, samples };`;

async function shellRun() {
  const app = await startApp();
  try {
    const { firstPaint, samples } = await app.eval(measure);
    return { startToPaint: firstPaint - app.started, samples };
  } finally {
    await app.stop();
  }
}

function floorRun() {
  return new Promise((resolvePromise, reject) => {
    const started = Date.now();
    const child = spawn(`${buildDir}/bench/shell/bench_bare_webview`, [], { stdio: ["ignore", "pipe", "inherit"] });
    let output = "";
    child.stdout.on("data", (d) => (output += d));
    child.on("exit", () => {
      try {
        const { firstPaint, samples } = JSON.parse(output.trim().split("\n").pop());
        resolvePromise({ startToPaint: firstPaint - started, samples });
      } catch (error) {
        reject(new Error(`floor program failed: ${output}`));
      }
    });
  });
}

const results = { shell: [], floor: [] };
for (let i = 0; i < launches; i++) {
  results.floor.push(await floorRun());
  results.shell.push(await shellRun());
}

const summary = Object.fromEntries(
  Object.entries(results).map(([name, runs]) => {
    const samples = runs.flatMap((r) => r.samples);
    return [name, { median: quantile(samples, 0.5), p99: quantile(samples, 0.99), paint: quantile(runs.map((r) => r.startToPaint), 0.5) }];
  }),
);
const row = (label, key, unit) =>
  `| ${label} | ${summary.shell[key].toFixed(3)} ${unit} | ${summary.floor[key].toFixed(3)} ${unit} | ${(summary.shell[key] / summary.floor[key]).toFixed(2)}× |`;
console.log(`${launches} launches each, 2,000 sequential calls per launch, in batches of 20 (page clocks tick in whole milliseconds)\n`);
console.log("| figure | shell | floor | ratio |\n|---|---|---|---|");
console.log(row("round trip, median", "median", "ms"));
console.log(row("round trip, p99", "p99", "ms"));
console.log(row("start to first paint (median launch)", "paint", "ms"));
