import type { BrowserContext, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { eventually, saveScreenshot, startAppHarness, visibleText, type AppHarness, type ContextOptions } from "./appHarness";

let harness: AppHarness;
let context: BrowserContext | undefined;

beforeAll(async () => {
  harness = await startAppHarness();
});

afterAll(async () => {
  await harness?.close();
});

afterEach(async () => {
  await context?.close();
  context = undefined;
});

const account = (userId: string, isSignedIn = true) => JSON.stringify({ userId, isSignedIn });

/** A fresh context whose local storage holds `storage` before the first script runs. */
async function openApp(path: string, storage: Record<string, string> = {}, options: ContextOptions = {}): Promise<Page> {
  context = await harness.newContext(options);
  await context.addInitScript((entries) => {
    // Only on the first load of this context, so a test can change storage and reload.
    if (sessionStorage.getItem("seeded") !== null) return;
    sessionStorage.setItem("seeded", "1");
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
  }, storage);
  const page = await context.newPage();
  await page.goto(path);
  return page;
}

describe("start-up and the signed-out gate", () => {
  it("shows only the sign-in screen when signed out, on any path", async () => {
    const page = await openApp("/");
    expect(await visibleText(page, "h1")).toBe("Sign in to Orbalune");
    await eventually(() => expect(new URL(page.url()).pathname).toBe("/today"));
    expect(await page.locator(".app, .sidebar, .app-main").count()).toBe(0);
    const root = await page.evaluate(() => ({
      shell: document.documentElement.getAttribute("data-shell"),
      os: document.documentElement.getAttribute("data-os"),
    }));
    expect(root).toEqual({ shell: null, os: null });
    await saveScreenshot(page, "signed-out");
  });
});
