// The database commands as a page sees them, in the real program: db_query of 10,000 rows × 8
// columns from page script (the table of bench_read_rows, whose in-process figures are the
// floor), and the round trip of one small INSERT through db_exec.
//   xvfb-run -a -s "-screen 0 1920x1080x24" bash -c 'openbox & node bench/db/page_query.mjs [launches]'
// with ORBALUNE_BINARY set to a build made with -DORBALUNE_TEST_HOOKS=ON (default build-test).
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { resolve } from "node:path";

process.env.ORBALUNE_BINARY ??= resolve("build-test/orbalune");
const { startApp } = await import("../../tests/desktop/harness.mjs");

const launches = Number(process.argv[2] ?? 3);
const floorBinary = resolve(process.env.ORBALUNE_BINARY, "../bench/db/bench_read_rows");

const setup = `
  const run = (sql) => window.__webshell.invoke("db_exec", { sql, params: [] });
  await run("DROP TABLE IF EXISTS bench_rows");
  await run("CREATE TABLE bench_rows(id TEXT PRIMARY KEY, title TEXT, notes TEXT, due_date TEXT, sort_key REAL, area_id TEXT, created_at INTEGER, updated_at INTEGER)");
  await run(\`WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000)
    INSERT INTO bench_rows SELECT printf('0190a1b2-c3d4-7e5f-8a6b-%012d', i), 'Task number ' || i,
    CASE WHEN i % 3 = 0 THEN NULL ELSE 'Some notes about task ' || i || ' with a little more text' END,
    printf('2026-%02d-%02d', 1 + i % 12, 1 + i % 28), i * 1.5,
    CASE WHEN i % 2 = 0 THEN 'area-' || (i % 7) ELSE NULL END, 1765000000000 + i, 1765000000000 + 2 * i FROM n\`);
  await run("CREATE TABLE IF NOT EXISTS probe (id INTEGER PRIMARY KEY, v TEXT)");
  return true;`;

// Page clocks are coarsened to whole milliseconds: a query is long enough to time alone, an
// insert is timed as the mean of a batch of 20.
const measure = `
  const invoke = window.__webshell.invoke;
  const reads = [];
  for (let i = 0; i < 15; i++) {
    const start = performance.now();
    const rows = await invoke("db_query", { sql: "SELECT * FROM bench_rows", params: [] });
    reads.push(performance.now() - start);
    if (rows.length !== 10000 || Object.keys(rows[0]).length !== 8) throw new Error("unexpected rows");
  }
  const inserts = [];
  let n = 0;
  for (let batch = 0; batch < 100; batch++) {
    const start = performance.now();
    for (let k = 0; k < 20; k++)
      await invoke("db_exec", { sql: "INSERT INTO probe (v) VALUES (?)", params: ["value " + n++] });
    inserts.push((performance.now() - start) / 20);
  }
  return { reads, inserts };`;

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};

const reads = [];
const inserts = [];
const floors = [];
const streamedFloors = [];
for (let launch = 0; launch < launches; launch++) {
  if (existsSync(floorBinary)) {
    const out = execFileSync(floorBinary, ["15"], { encoding: "utf8" });
    const total = /total\s+median\s+([\d.]+)/.exec(out);
    if (total) floors.push(Number(total[1]));
    const streamed = /straight to reply text\s+median\s+([\d.]+)/.exec(out);
    if (streamed) streamedFloors.push(Number(streamed[1]));
  }
  const app = await startApp();
  try {
    await app.eval(setup);
    const result = await app.eval(measure);
    reads.push(...result.reads.slice(1));  // the first read warms the page's caches
    inserts.push(...result.inserts);
  } finally {
    await app.stop();
  }
}

const readMedian = quantile(reads, 0.5);
const floorMedian = floors.length ? quantile(floors, 0.5) : NaN;
const streamedMedian = streamedFloors.length ? quantile(streamedFloors, 0.5) : NaN;
console.log(`launches: ${launches}`);
console.log(`db_query 10,000 rows x 8 columns from page script: median ${readMedian.toFixed(1)} ms (${quantile(reads, 0).toFixed(1)}-${quantile(reads, 1).toFixed(1)})`);
console.log(`floor, row objects then reply text (bench_read_rows total): median ${floorMedian.toFixed(1)} ms, ratio ${(readMedian / floorMedian).toFixed(2)}x`);
console.log(`floor, rows straight to reply text (what db_query does in-process): median ${streamedMedian.toFixed(1)} ms, ratio ${(readMedian / streamedMedian).toFixed(2)}x`);
console.log(`db_exec small INSERT round trip: median ${quantile(inserts, 0.5).toFixed(2)} ms, p99 ${quantile(inserts, 0.99).toFixed(2)} ms`);
