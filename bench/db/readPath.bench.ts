// Large reads from page script in the real program, against their floor and against the Node
// adapter, with the small calls beside them; with ORBALUNE_BASELINE (an older build of the program)
// and ORBALUNE_BASELINE_PROBE (the desktop probe built from that build's source) the older build
// runs in the same launches, interleaved. Figures go to stdout; bench/README.md keeps them.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import Database from "better-sqlite3";
import { it } from "vitest";
import { runMigrations } from "../../app/src/database/migrations";
import { openNodeDatabase } from "../../app/src/database/nodeAdapter";
import type { DatabaseAdapter } from "../../app/src/database/types";

const launches = Number(process.env.BENCH_LAUNCHES ?? 3);
const binary = resolve(process.env.ORBALUNE_BINARY ?? "../build-test/orbalune");
const floorBinary = resolve(binary, "../bench/db/bench_bare_query_webview");
const baseline = process.env.ORBALUNE_BASELINE;
const baselineProbe = process.env.ORBALUNE_BASELINE_PROBE;

// The table of bench_read_rows: 10,000 rows × 8 columns.
const benchRowsSql = [
  "DROP TABLE IF EXISTS bench_rows",
  "CREATE TABLE bench_rows(id TEXT PRIMARY KEY, title TEXT, notes TEXT, due_date TEXT, sort_key REAL, area_id TEXT, created_at INTEGER, updated_at INTEGER)",
  `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000)
    INSERT INTO bench_rows SELECT printf('0190a1b2-c3d4-7e5f-8a6b-%012d', i), 'Task number ' || i,
    CASE WHEN i % 3 = 0 THEN NULL ELSE 'Some notes about task ' || i || ' with a little more text' END,
    printf('2026-%02d-%02d', 1 + i % 12, 1 + i % 28), i * 1.5,
    CASE WHEN i % 2 = 0 THEN 'area-' || (i % 7) ELSE NULL END, 1765000000000 + i, 1765000000000 + 2 * i FROM n`,
  "CREATE TABLE IF NOT EXISTS probe (id INTEGER PRIMARY KEY, v TEXT)",
  "CREATE TABLE IF NOT EXISTS long_text (id INTEGER PRIMARY KEY, v TEXT)",
];

// 10,000 task rows of the migrated schema, as the adapter benchmark writes them.
const taskSql = `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 9999)
  INSERT INTO tasks (id, created_at, updated_at, title, due_date, sort_key, reminders)
  SELECT 'select-' || i, 1700000000000 + i, 1700000000000 + i, 'Task number ' || i || ' with a title of ordinary length',
    '2025-03-01', 'a' || i, '[{"kind":"beforeStart","minutes":10}]' FROM n`;

// Runs inside the page with `invoke` (the bridge) and `adapter` (the desktop adapter).
async function measure(invoke: (command: string, args: object) => Promise<unknown>, adapter: DatabaseAdapter) {
  const clock = () => performance.now();
  const timed = async (count: number, call: () => Promise<unknown>) => {
    const samples: number[] = [];
    for (let i = 0; i < count + 1; i++) {
      const start = clock();
      await call();
      samples.push(clock() - start);
    }
    return samples.slice(1); // the first call warms the page's caches
  };
  // Page clocks are coarsened to whole milliseconds: small calls are timed as the mean of 20.
  const batched = async (call: (n: number) => Promise<unknown>) => {
    const samples: number[] = [];
    let n = 0;
    for (let batch = 0; batch < 100; batch++) {
      const start = clock();
      for (let k = 0; k < 20; k++) await call(n++);
      samples.push((clock() - start) / 20);
    }
    return samples;
  };
  // 1.5 MB of UTF-8: every code point of the first planes in turn, U+2028 and NUL among them.
  let text = "";
  for (let code = 0; text.length < 700_000; code = (code + 1) % 0x30000) {
    if (code < 0xd800 || code > 0xdfff) text += String.fromCodePoint(code);
  }
  await invoke("db_exec", { sql: "INSERT OR REPLACE INTO long_text (id, v) VALUES (1, ?)", params: [text] });
  const rows = await adapter.query("SELECT * FROM bench_rows");
  if (rows.length !== 10000 || Object.keys(rows[0]!).length !== 8) throw new Error("unexpected rows");
  const [long] = await adapter.query("SELECT v FROM long_text");
  if (long?.["v"] !== text) throw new Error("the long text changed on its way");
  return {
    invoke: await timed(15, () => invoke("db_query", { sql: "SELECT * FROM bench_rows", params: [] })),
    adapter: await timed(15, () => adapter.query("SELECT * FROM bench_rows")),
    tasks: await timed(5, () => adapter.query("SELECT * FROM tasks WHERE id LIKE 'select-%'")),
    longText: await timed(10, () => adapter.query("SELECT v FROM long_text")),
    insert: await batched((n) => invoke("db_exec", { sql: "INSERT INTO probe (v) VALUES (?)", params: ["value " + n] })),
    oneRow: await batched((n) => invoke("db_query", { sql: "SELECT id, v FROM probe WHERE id = ?", params: [n + 1] })),
  };
}
type Figures = Awaited<ReturnType<typeof measure>>;

const quantile = (values: number[], q: number) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
};
const format = (values: number[], digits = 1) =>
  `median ${quantile(values, 0.5).toFixed(digits)} ms, p95 ${quantile(values, 0.95).toFixed(digits)}, p99 ${quantile(values, 0.99).toFixed(digits)}`;

// Starts `program` on a data folder of its own; a start that times out under load is tried again.
async function startProgram(program: string) {
  const { attachApp } = await import("../../tests/desktop/harness.mjs");
  for (let attempt = 1; ; attempt++) {
    const home = mkdtempSync(join(tmpdir(), "orbalune-read-path-app-"));
    const socketPath = join(home, "control.sock");
    const child = spawn(program, [], {
      env: { ...process.env, XDG_DATA_HOME: home, XDG_CONFIG_HOME: join(home, "config"), WEBSHELL_TEST_CONTROL: socketPath },
      stdio: ["ignore", "pipe", "pipe"],
    });
    let output = "";
    child.stdout.on("data", (data) => (output += data));
    child.stderr.on("data", (data) => (output += data));
    const exited = new Promise((done) => child.on("exit", done));
    const stop = async () => {
      if (child.exitCode === null) child.kill("SIGTERM");
      await exited;
      rmSync(home, { recursive: true, force: true });
    };
    try {
      const app = await attachApp(socketPath, { hasEnded: () => child.exitCode !== null, output: () => output });
      return Object.assign(app, { stop: async () => (app.close(), await stop()) });
    } catch (error) {
      await stop();
      if (attempt === 3) throw error;
    }
  }
}

async function runProgram(program: string, probeSource: string): Promise<Figures> {
  const app = await startProgram(program);
  try {
    await app.waitFor(() => app.eval('return document.getElementById("root")?.childElementCount > 0'), "start-up");
    await app.eval(`${probeSource}\nreturn typeof window.__probe === "object";`);
    await app.eval("return window.__probe.open({ migrate: true });");
    await app.eval(`const run = (sql) => window.__webshell.invoke("db_exec", { sql, params: [] });
      for (const sql of ${JSON.stringify([...benchRowsSql, "DELETE FROM tasks", taskSql])}) await run(sql);
      return true;`);
    return (await app.eval(`const measure = ${measure.toString()};
      return measure(window.__webshell.invoke, window.__probe.adapter);`)) as Figures;
  } finally {
    await app.stop();
  }
}

function runFloor(database: string): number[] {
  const out = execFileSync(floorBinary, [database, "16"], { encoding: "utf8" });
  return (JSON.parse(out.trim().split("\n").at(-1)!) as { reads: number[] }).reads.slice(1);
}

async function nodeTasks(directory: string): Promise<number[]> {
  const database = openNodeDatabase(join(directory, "node.sqlite3"));
  try {
    await runMigrations(database.adapter);
    await database.adapter.exec("DELETE FROM tasks");
    await database.adapter.exec(taskSql);
    const samples: number[] = [];
    for (let i = 0; i < 6; i++) {
      const start = performance.now();
      await database.adapter.query("SELECT * FROM tasks WHERE id LIKE 'select-%'");
      samples.push(performance.now() - start);
    }
    return samples.slice(1);
  } finally {
    database.close();
  }
}

function buildProbe(): string {
  const outDir = mkdtempSync(join(tmpdir(), "orbalune-probe-"));
  try {
    execFileSync("npx", ["vite", "build", "--config", "tests/desktopProbe/vite.config.ts"], {
      env: { ...process.env, PROBE_OUT_DIR: outDir },
      stdio: ["ignore", "ignore", "inherit"],
    });
    return readFileSync(join(outDir, "probe.js"), "utf8");
  } finally {
    rmSync(outDir, { recursive: true, force: true });
  }
}

it.runIf(Boolean(process.env.DISPLAY))("large reads from page script: floor, program, Node adapter", async () => {
  const directory = mkdtempSync(join(tmpdir(), "orbalune-read-path-"));
  try {
    const floorDatabase = new Database(join(directory, "floor.sqlite3"));
    for (const sql of benchRowsSql) floorDatabase.exec(sql);
    floorDatabase.close();
    const probe = buildProbe();
    const programs: [string, string, string][] = [["new", binary, probe]];
    if (baseline && baselineProbe) programs.push(["old", resolve(baseline), readFileSync(baselineProbe, "utf8")]);
    const floor: number[] = [];
    const node: number[] = [];
    const figures = new Map<string, Figures[]>(programs.map(([name]) => [name, []]));
    for (let launch = 0; launch < launches; launch++) {
      floor.push(...runFloor(join(directory, "floor.sqlite3")));
      node.push(...(await nodeTasks(directory)));
      // Alternate which build goes first, so neither always runs on a warmer machine.
      const order = launch % 2 === 0 ? programs : [...programs].reverse();
      for (const [name, program, source] of order) figures.get(name)!.push(await runProgram(program, source));
    }
    const floorMedian = quantile(floor, 0.5);
    const nodeMedian = quantile(node, 0.5);
    console.log(`launches: ${launches}`);
    console.log(`floor (nlohmann-json in process, script-message reply, JSON.parse): ${format(floor)}`);
    console.log(`Node adapter, 10,000 task rows: ${format(node)}`);
    for (const [name] of programs) {
      const all = (key: keyof Figures) => figures.get(name)!.flatMap((entry) => entry[key]);
      const ratio = (values: number[], base: number) => (quantile(values, 0.5) / base).toFixed(2);
      console.log(`[${name}] db_query 10,000 x 8, bridge invoke: ${format(all("invoke"))}, ${ratio(all("invoke"), floorMedian)}x the floor`);
      console.log(`[${name}] db_query 10,000 x 8, adapter query: ${format(all("adapter"))}, ${ratio(all("adapter"), floorMedian)}x the floor`);
      console.log(`[${name}] adapter query, 10,000 task rows: ${format(all("tasks"))}, ${ratio(all("tasks"), nodeMedian)}x the Node adapter`);
      console.log(`[${name}] adapter query, one 1.5 MB text: ${format(all("longText"))}`);
      console.log(`[${name}] db_exec one INSERT: ${format(all("insert"), 2)}`);
      console.log(`[${name}] db_query one row: ${format(all("oneRow"), 2)}`);
    }
  } finally {
    rmSync(directory, { recursive: true, force: true });
  }
});
