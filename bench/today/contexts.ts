// Browser contexts for the Today benchmarks: signed in, onboarded, in Berlin at the fixture's time,
// in a private context or in a profile on disk.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium, type Browser, type BrowserContext } from "playwright-core";
import { chromiumFlags } from "../../app/tests/browser/support";
import { benchNow, benchZone } from "./fixture";

/**
 * "disk": a profile on disk, as a user's browser has; "private": a private context, whose origin
 * storage Chromium keeps in its browser process, where the database's first pass over a table is
 * several times slower.
 */
export type BenchProfile = "disk" | "private";

/** A context whose closing (and the removal of its profile) is added to `cleanups`. */
export async function benchContext(
  browser: Browser,
  origin: string,
  profile: BenchProfile,
  cleanups: (() => Promise<unknown> | void)[],
): Promise<BrowserContext> {
  const options = { baseURL: origin, timezoneId: benchZone, locale: "en-US", viewport: { width: 1280, height: 800 } };
  let context: BrowserContext;
  if (profile === "private") context = await browser.newContext(options);
  else {
    const profileDir = mkdtempSync(join(tmpdir(), "orbalune-today-bench-"));
    context = await chromium.launchPersistentContext(profileDir, { ...options, executablePath: "/usr/bin/chromium", headless: true, args: chromiumFlags });
    cleanups.push(() => rmSync(profileDir, { recursive: true, force: true }));
  }
  cleanups.push(() => context.close());
  await context.clock.install({ time: benchNow });
  await context.addInitScript(() => {
    localStorage.setItem("orbalune.account", JSON.stringify({ userId: "bench-user", isSignedIn: true }));
    localStorage.setItem("orbalune.onboarded", "1");
  });
  return context;
}
