// Adapter throughput: 1,000 single-row inserts (each its own write) and one SELECT of 10,000 rows,
// through the Node adapter and through the browser worker adapter in Chromium. Figures go to
// stdout; bench/README.md keeps the latest ones.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, it } from "vitest";
import { runMigrations } from "../../app/src/database/migrations";
import { openNodeDatabase } from "../../app/src/database/nodeAdapter";
import type { DatabaseAdapter } from "../../app/src/database/types";
import { buildHarness, harnessPath, launchBrowser, serve } from "../../app/tests/browser/support";

const runs = 5;
const insertCount = 1000;
const selectCount = 10_000;

interface Timings {
  insertsMs: number[];
  selectMs: number[];
}

// The same routine runs in Node and, as source text, inside the page.
async function measure(db: DatabaseAdapter, runCount: number, inserts: number, selectRows: number): Promise<Timings> {
  const row = (index: number, prefix: string): (string | number)[] => [
    `${prefix}-${index}`,
    1_700_000_000_000 + index,
    1_700_000_000_000 + index,
    `Task number ${index} with a title of ordinary length`,
    "2025-03-01",
    `a${index}`,
    '[{"kind":"beforeStart","minutes":10}]',
  ];
  const insertSql =
    "INSERT INTO tasks (id, created_at, updated_at, title, due_date, sort_key, reminders) VALUES (?, ?, ?, ?, ?, ?, ?)";
  const timings: Timings = { insertsMs: [], selectMs: [] };
  await db.exec("DELETE FROM tasks");
  await db.transaction(async (view) => {
    for (let index = 0; index < selectRows; index += 1) await view.exec(insertSql, row(index, "select"));
  });
  for (let run = 0; run < runCount; run += 1) {
    await db.exec("DELETE FROM tasks WHERE id LIKE 'insert-%'");
    let started = performance.now();
    for (let index = 0; index < inserts; index += 1) await db.exec(insertSql, row(index, "insert"));
    timings.insertsMs.push(performance.now() - started);
    started = performance.now();
    const rows = await db.query("SELECT * FROM tasks WHERE id LIKE 'select-%'");
    timings.selectMs.push(performance.now() - started);
    if (rows.length !== selectRows) throw new Error(`expected ${selectRows} rows, got ${rows.length}`);
  }
  await db.exec("DELETE FROM tasks");
  return timings;
}

function summary(label: string, timings: Timings): string {
  const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
  const format = (values: number[]) =>
    `median ${median(values).toFixed(1)} ms (min ${Math.min(...values).toFixed(1)}, max ${Math.max(...values).toFixed(1)})`;
  return [
    `${label}: ${insertCount} single-row inserts: ${format(timings.insertsMs)}`,
    `${label}: SELECT of ${selectCount} rows: ${format(timings.selectMs)}`,
  ].join("\n");
}

const cleanups: (() => Promise<void> | void)[] = [];
afterAll(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup();
});

it("Node adapter (better-sqlite3, file in WAL mode)", async () => {
  const directory = mkdtempSync(join(tmpdir(), "orbalune-bench-"));
  cleanups.push(() => rmSync(directory, { recursive: true, force: true }));
  const database = openNodeDatabase(join(directory, "bench.sqlite3"));
  cleanups.push(() => database.close());
  await runMigrations(database.adapter);
  console.log(summary("node", await measure(database.adapter, runs, insertCount, selectCount)));
});

it("browser worker adapter (Chromium, opfs-sahpool)", async () => {
  const outDir = await buildHarness();
  cleanups.push(() => rmSync(outDir, { recursive: true, force: true }));
  const server = await serve(outDir);
  cleanups.push(() => server.close());
  const browser = await launchBrowser();
  cleanups.push(() => browser.close());
  const page = await browser.context.newPage();
  await page.goto(`${server.origin}${harnessPath}?mode=app`);
  await page.waitForFunction(() => window.__harness?.state === "open", undefined, { timeout: 30_000 });
  const timings = await page.evaluate(
    async ([source, runCount, inserts, selectRows]) => {
      const run = new Function(`return (${source})`)() as typeof measure;
      return run(window.__harness!.db!, runCount, inserts, selectRows);
    },
    [measure.toString(), runs, insertCount, selectCount] as const,
  );
  console.log(summary("chromium", timings));
});

// Needs a display and a test-hooks build of the program (scripts/test-all.sh makes one).
const desktopBinary = process.env.ORBALUNE_BINARY;
it.runIf(Boolean(process.env.DISPLAY && desktopBinary))("desktop shell adapter (db_query / db_exec)", async () => {
  const { startApp } = await import("../../tests/desktop/harness.mjs");
  const { buildProbe, injectProbe } = await import("../../tests/desktop/probe.mjs");
  buildProbe();
  const app = await startApp();
  cleanups.push(() => app.stop());
  await injectProbe(app, "main");
  await app.eval("return window.__probe.open({ migrate: true });");
  const timings = (await app.eval(
    `const measure = ${measure.toString()};
     return measure(window.__probe.adapter, ${runs}, ${insertCount}, ${selectCount});`,
  )) as Timings;
  console.log(summary("desktop", timings));
});
