// The browser harness for tests of the whole application: the real build served on 127.0.0.1,
// Debian's Chromium, a fresh context per test with its own time zone and clock, waiting helpers
// (playwright-core has no retrying assertions) and screenshots kept for review.
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { build } from "vite";
import { chromiumFlags, serve } from "./support";

const appRoot = fileURLToPath(new URL("../..", import.meta.url));
export const screenshotDir = join(appRoot, "test-results", "screenshots");

export interface ContextOptions {
  /** IANA zone the page sees; tests pick one so dates never depend on the machine. */
  timezoneId?: string;
  /** Wall-clock start of the page's clock; it runs on from there. */
  now?: string | number | Date;
  colorScheme?: "light" | "dark";
}

export interface AppHarness {
  origin: string;
  /** A new context (own storage, OPFS and locks) with the zone and clock set; closed by `close`. */
  newContext(options?: ContextOptions): Promise<BrowserContext>;
  close(): Promise<void>;
}

export const defaultTimeZone = "Europe/Berlin";
export const defaultNow = "2026-03-10T09:30:00+01:00";

/** The production build, as users get it (the test runner's NODE_ENV would otherwise pick React's development build). */
export async function buildApp(): Promise<string> {
  const outDir = mkdtempSync(join(tmpdir(), "orbalune-app-"));
  const runnerEnv = process.env["NODE_ENV"];
  process.env["NODE_ENV"] = "production";
  try {
    await build({ root: appRoot, configFile: join(appRoot, "vite.config.ts"), logLevel: "error", build: { outDir, emptyOutDir: true } });
  } finally {
    process.env["NODE_ENV"] = runnerEnv;
  }
  return outDir;
}

export async function startAppHarness(): Promise<AppHarness> {
  const outDir = await buildApp();
  const server = await serve(outDir, { fallback: "index.html" });
  const browser: Browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: chromiumFlags });
  const contexts = new Set<BrowserContext>();
  return {
    origin: server.origin,
    async newContext({ timezoneId = defaultTimeZone, now = defaultNow, colorScheme = "light" } = {}) {
      const context = await browser.newContext({ timezoneId, locale: "en-US", colorScheme, baseURL: server.origin });
      await context.clock.install({ time: now });
      contexts.add(context);
      context.on("close", () => contexts.delete(context));
      return context;
    },
    async close() {
      for (const context of [...contexts]) await context.close();
      await browser.close();
      await server.close();
      rmSync(outDir, { recursive: true, force: true });
    },
  };
}

/** Retries `check` until it returns without throwing; rethrows its last failure on timeout. */
export async function eventually<T>(check: () => T | Promise<T>, timeoutMs = 10_000, intervalMs = 50): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      return await check();
    } catch (failure) {
      if (Date.now() > deadline) throw failure;
      await new Promise((resume) => setTimeout(resume, intervalMs));
    }
  }
}

/** Waits for an element matching the selector to be visible and gives its text. */
export async function visibleText(page: Page, selector: string, timeoutMs = 10_000): Promise<string> {
  const element = page.locator(selector).first();
  await element.waitFor({ state: "visible", timeout: timeoutMs });
  return (await element.innerText()).trim();
}

/** Saves a full-page screenshot under test-results/screenshots for review. */
export async function saveScreenshot(page: Page, name: string): Promise<string> {
  mkdirSync(screenshotDir, { recursive: true });
  const path = join(screenshotDir, `${name.replace(/[^a-z0-9-]+/gi, "-")}.png`);
  await page.screenshot({ path, fullPage: true });
  return path;
}
