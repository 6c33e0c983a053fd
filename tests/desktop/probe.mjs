// Builds the desktop probe (app/tests/desktopProbe) once and places it into windows of the
// running program, where it drives the desktop database adapter over that window's bridge.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const appDir = new URL("../../app/", import.meta.url).pathname;
let probeSource;

export function buildProbe() {
  if (probeSource === undefined) {
    const outDir = mkdtempSync(join(tmpdir(), "orbalune-probe-"));
    try {
      execFileSync("npx", ["vite", "build", "--config", "tests/desktopProbe/vite.config.ts"], {
        cwd: appDir,
        env: { ...process.env, PROBE_OUT_DIR: outDir },
        stdio: ["ignore", "ignore", "inherit"],
      });
      probeSource = readFileSync(join(outDir, "probe.js"), "utf8");
    } finally {
      rmSync(outDir, { recursive: true, force: true });
    }
  }
  return probeSource;
}

/** Evaluates the probe in a window; afterwards `window.__probe` is there. */
export async function injectProbe(app, label = "main") {
  await app.eval(`${buildProbe()}\nreturn typeof window.__probe === "object";`, label);
}
