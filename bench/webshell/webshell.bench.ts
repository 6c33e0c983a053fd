// Start-up of the web application: time from navigation to the first paint of the signed-in
// layout, beside the same figure for a bare index.html whose bundle is empty, in Chromium and
// inside the desktop shell. Runs alternate between the two pages so both see the same machine.
// Figures go to stdout; bench/README.md keeps the latest ones.
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium, type BrowserContext } from "playwright-core";
import { afterAll, it } from "vitest";
import { buildApp } from "../../app/tests/browser/appHarness";
import { chromiumFlags, serve } from "../../app/tests/browser/support";

const runs = Number(process.env["BENCH_RUNS"] ?? 9);
const account = JSON.stringify({ userId: "bench-user", isSignedIn: true });

const cleanups: (() => Promise<void> | void)[] = [];
afterAll(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup();
});

/** The floor: the same page shell with one line of text (so something contentful paints) and an empty module. */
function writeBarePage(): string {
  const dir = mkdtempSync(join(tmpdir(), "orbalune-bare-"));
  mkdirSync(join(dir, "assets"));
  writeFileSync(
    join(dir, "index.html"),
    '<!doctype html><html lang="en"><head><meta charset="UTF-8"><title>Orbalune</title>' +
      '<script type="module" src="/assets/index.js"></script></head><body><div id="root">Orbalune</div></body></html>',
  );
  writeFileSync(join(dir, "assets", "index.js"), "");
  cleanups.push(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

const median = (values: number[]): number => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
};
const summary = (values: number[]): string =>
  `${median(values).toFixed(0)} ms (${Math.min(...values).toFixed(0)}–${Math.max(...values).toFixed(0)})`;

// In the page: the first contentful paint, relative to the navigation; undefined until there is one.
const readFirstPaint = `
  const entry = performance.getEntriesByType("paint").find((e) => e.name === "first-contentful-paint");
  return entry === undefined ? null : entry.startTime;`;

it("navigation to the first paint of the signed-in layout, beside a bare page", async () => {
  const appDir = await buildApp();
  cleanups.push(() => rmSync(appDir, { recursive: true, force: true }));
  const appServer = await serve(appDir, { fallback: "index.html" });
  const bareServer = await serve(writeBarePage());
  cleanups.push(() => appServer.close(), () => bareServer.close());

  // Chromium: one context for each page, so the app's second and later starts find their
  // database already migrated, as a returning user's do.
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: chromiumFlags });
  cleanups.push(() => browser.close());
  const appContext = await browser.newContext();
  await appContext.addInitScript((record) => localStorage.setItem("orbalune.account", record), account);
  const bareContext = await browser.newContext();

  async function chromiumRun(context: BrowserContext, url: string, ready: string): Promise<number> {
    const page = await context.newPage();
    await page.goto(url, { waitUntil: "commit" });
    await page.waitForSelector(ready, { timeout: 30_000 });
    const paint = await page.waitForFunction(new Function(readFirstPaint) as () => number | null, undefined, { polling: 16 });
    const value = (await paint.jsonValue()) as number;
    await page.close();
    return value;
  }

  await chromiumRun(appContext, `${appServer.origin}/today`, ".app .sidebar");
  await chromiumRun(bareContext, `${bareServer.origin}/index.html`, "#root");
  const chromiumTimes = { app: [] as number[], bare: [] as number[] };
  for (let run = 0; run < runs; run += 1) {
    chromiumTimes.app.push(await chromiumRun(appContext, `${appServer.origin}/today`, ".app .sidebar"));
    chromiumTimes.bare.push(await chromiumRun(bareContext, `${bareServer.origin}/index.html`, "#root"));
  }
  console.log(`chromium: signed-in layout ${summary(chromiumTimes.app)}; bare page ${summary(chromiumTimes.bare)}`);

  const binary = process.env["ORBALUNE_BINARY"];
  if (binary === undefined || process.env["DISPLAY"] === undefined) {
    console.log("desktop: skipped (set ORBALUNE_BINARY to a test-hooks build and run under a display)");
    return;
  }
  // @ts-expect-error: the desktop harness is plain JavaScript.
  const { startApp } = await import("../../tests/desktop/harness.mjs");
  const app = await startApp({ env: { WEBSHELL_TEST_ALLOW_NAVIGATION: `${bareServer.origin}/` } });
  cleanups.push(() => app.stop());
  await app.eval(`localStorage.setItem("orbalune.account", ${JSON.stringify(account)})`);

  // Each page keeps a window of its own: WebKit does not let a page on the bare page's origin
  // navigate to the app's scheme. Each run is a fresh navigation to a new address.
  const opened = await app.request({ op: "open", window: "bare", url: "index.html" });
  if (!opened.ok) throw new Error(opened.error);
  let navigation = 0;
  async function desktopRun(window: string, base: string, ready: string): Promise<number> {
    navigation += 1;
    const url = `${base}?run=${navigation}`;
    await app.eval(`location.href = ${JSON.stringify(url)}`, window);
    return app.waitFor(
      () =>
        app.eval(
          `if (location.href !== ${JSON.stringify(url)} || document.querySelector(${JSON.stringify(ready)}) === null) return null;
          ${readFirstPaint}`,
          window,
        ),
      `the first paint of ${url}`,
      30_000,
    );
  }

  const appUrl = "app://localhost/today";
  const bareUrl = `${bareServer.origin}/index.html`;
  await desktopRun("main", appUrl, ".app .sidebar");
  await desktopRun("bare", bareUrl, "#root");
  const desktopTimes = { app: [] as number[], bare: [] as number[] };
  for (let run = 0; run < runs; run += 1) {
    desktopTimes.app.push(await desktopRun("main", appUrl, ".app .sidebar"));
    desktopTimes.bare.push(await desktopRun("bare", bareUrl, "#root"));
  }
  console.log(`desktop: signed-in layout ${summary(desktopTimes.app)}; bare page ${summary(desktopTimes.bare)}`);
});
