// The real build signed in without a reachable service: every change is the page's own, and
// contexts carry an account record, a fixed zone and clock, and records seeded before the first page.
import { chromium, type Browser, type BrowserContext } from "playwright-core";
import { afterAll, afterEach, beforeAll } from "vitest";
import { freePort, serveAppFor } from "./accountsSupport";
import { chromiumFlags } from "./support";
import { seedDatabase, type Seed } from "./todaySupport";

export interface OfflineContextOptions {
  timezoneId: string;
  /** Where the page's clock starts; without it the page keeps the real clock. */
  now?: string | number;
  colorScheme?: "light" | "dark";
  viewport?: { width: number; height: number };
  userAgent?: string;
  seed?: Seed;
}

export interface OfflineApp {
  origin: string;
  browser: Browser;
  /** A signed-in, onboarded context whose database holds the seed. */
  signedInContext(options: OfflineContextOptions): Promise<BrowserContext>;
  close(): Promise<void>;
}

/** A signed-in, onboarded context on the app's origin whose database holds the seed. */
export async function signedInContext(
  browser: Browser,
  origin: string,
  { timezoneId, now, colorScheme = "light", viewport = { width: 1280, height: 800 }, userAgent, seed }: OfflineContextOptions,
): Promise<BrowserContext> {
  const context = await browser.newContext({ baseURL: origin, timezoneId, locale: "en-US", colorScheme, viewport, ...(userAgent !== undefined && { userAgent }) });
  if (now !== undefined) await context.clock.install({ time: now });
  await context.addInitScript(() => {
    localStorage.setItem("orbalune.account", JSON.stringify({ userId: "user-1", isSignedIn: true }));
    localStorage.setItem("orbalune.onboarded", "1");
  });
  if (seed !== undefined) await seedDatabase(context, seed);
  return context;
}

export async function startOfflineApp({ browserArgs = [] }: { browserArgs?: string[] } = {}): Promise<OfflineApp> {
  // A port nothing listens on: the app stays offline.
  const app = await serveAppFor(`http://127.0.0.1:${await freePort()}`);
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: [...chromiumFlags, ...browserArgs] });
  return {
    origin: app.origin,
    browser,
    signedInContext: (options) => signedInContext(browser, app.origin, options),
    async close() {
      await browser.close();
      await app.close();
    },
  };
}

export interface OfflineSuite {
  /** The suite's app and browser, started before its first test. */
  readonly app: OfflineApp;
  /** The running test's context, closed after it. */
  context: BrowserContext | undefined;
}

/**
 * One offline app and browser for a suite. No service listens: the contexts hold an account record
 * without a session, which a live service would end, and no sync ever goes idle.
 */
export function offlineSuite(options?: { browserArgs?: string[] }): OfflineSuite {
  let app: OfflineApp | undefined;
  const suite: OfflineSuite = {
    get app() {
      if (app === undefined) throw new Error("the offline app has not started");
      return app;
    },
    context: undefined,
  };
  beforeAll(async () => {
    app = await startOfflineApp(options);
  });
  afterAll(async () => {
    await app?.close();
  });
  afterEach(async () => {
    await suite.context?.close();
    suite.context = undefined;
  });
  return suite;
}
