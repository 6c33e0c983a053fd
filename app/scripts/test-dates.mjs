// Runs the date, recurrence, repeating-item, reminder, day-view, calendar, detail-form and typed-line suites with the process zone unlike any zone the tests pass in, once with the
// Temporal polyfill forced, once with whatever this runtime offers, and once with the engine's own Temporal where
// Node can switch it on. Ends with one summary line for CI.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const runs = [
  { label: "TZ=Pacific/Auckland, polyfill forced", env: { TZ: "Pacific/Auckland", ORBALUNE_TEMPORAL: "polyfill" }, args: [] },
  { label: "TZ=Asia/Tokyo, the runtime's own choice", env: { TZ: "Asia/Tokyo" }, args: [] },
  { label: "TZ=America/Sao_Paulo, engine Temporal (--harmony-temporal)", env: { TZ: "America/Sao_Paulo" }, args: ["--execArgv=--harmony-temporal"] },
];

const workDir = mkdtempSync(join(tmpdir(), "test-dates-"));
let passed = 0;
let failed = 0;
try {
  runs.forEach((run, index) => {
    const report = join(workDir, `run-${index}.json`);
    console.log(`\n=== ${run.label}`);
    const child = spawnSync(
      "npx",
      ["vitest", "run", "src/recurrence", "src/repeating", "src/reminders", "src/tasks", "src/calendar", "src/details", "src/quickAdd/parseQuickAdd.test.ts", "--reporter=default", "--reporter=json", `--outputFile.json=${report}`, ...run.args],
      { stdio: "inherit", env: { ...process.env, ORBALUNE_TEMPORAL: "", ...run.env } },
    );
    let summary;
    try {
      summary = JSON.parse(readFileSync(report, "utf8"));
    } catch {
      summary = undefined;
    }
    passed += summary?.numPassedTests ?? 0;
    failed += summary?.numFailedTests ?? 0;
    // A run that breaks before its tests report (a load error, a crash) still counts as a failure.
    if (child.status !== 0 && !(summary?.numFailedTests > 0)) failed += 1;
  });
} finally {
  rmSync(workDir, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
