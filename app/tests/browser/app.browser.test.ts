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
    expect(await visibleText(page, "h1")).toBe("Sign in");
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

describe("signed in", () => {
  it("shows the main layout for a stored account and follows another tab signing out", async () => {
    for (const signOut of [
      { name: "record removed", run: () => localStorage.removeItem("orbalune.account") },
      { name: "storage cleared", run: () => localStorage.clear() },
    ]) {
      const page = await openApp("/", { "orbalune.account": account("user-1") });
      expect(await visibleText(page, ".app-main h1")).toBe("Today\nTue, March 10");
      expect(new URL(page.url()).pathname).toBe("/today");
      expect(await page.locator("nav.sidebar").getByRole("link").allInnerTexts()).toEqual([
        "Today", "Upcoming", "Calendar", "Tasks", "Notes", "Settings", "Trash",
      ]);
      await saveScreenshot(page, `signed-in-${signOut.name}`);

      const other = await context!.newPage();
      await other.goto("/today");
      await other.evaluate(signOut.run);
      expect(await visibleText(page, "h1")).toBe("Sign in");
      expect(await page.locator(".app").count(), signOut.name).toBe(0);
      await context!.close();
    }
  });

  it.each([
    { name: "isSignedIn as text", stored: JSON.stringify({ userId: "u", isSignedIn: "true" }) },
    { name: "signed out with a user", stored: account("u", false) },
    { name: "not JSON", stored: "{userId" },
  ])("keeps the sign-in screen for a stored record that is $name", async ({ stored }) => {
    const page = await openApp("/tasks", { "orbalune.account": stored });
    expect(await visibleText(page, "h1")).toBe("Sign in");
    expect(await page.locator(".app").count()).toBe(0);
  });

  it("moves between pages with the g prefix and the sidebar", async () => {
    const page = await openApp("/tasks", { "orbalune.account": account("user-1") }, { now: "2026-03-29T23:30:00Z", timezoneId: "Asia/Tokyo" });
    expect(await visibleText(page, ".app-main h1")).toBe("Tasks");
    await page.keyboard.press("g");
    await page.keyboard.press("t");
    await eventually(() => expect(new URL(page.url()).pathname).toBe("/today"));
    // Today in the page's zone, not the machine's or UTC.
    await page.keyboard.press("g");
    await page.keyboard.press("c");
    await eventually(() => expect(new URL(page.url()).pathname).toBe("/calendar/week/2026-03-30"));
    await page.getByRole("link", { name: "Calendar" }).click();
    await eventually(() => expect(new URL(page.url()).pathname).toBe("/calendar/week/2026-03-30"));
    await page.getByRole("link", { name: "Notes" }).click();
    // A page's code loads with its first visit; the current page stays until it is there.
    await eventually(async () => expect(await visibleText(page, ".app-main h1")).toBe("Notes"));
  });
});

describe("window and hand-over routes", () => {
  it.each([
    { path: "/window/quick-add", shown: ".window-shell .quick-window" },
    { path: "/window/notes/n1", shown: ".window-shell" },
  ])("$path asks to sign in from the main window, then shows its shell", async ({ path, shown }) => {
    const page = await openApp(path);
    expect(await visibleText(page, ".window-message")).toBe("Sign in from the main Orbalune window.");
    expect(await page.locator("h1").count()).toBe(0);
    await page.evaluate((record) => {
      localStorage.setItem("orbalune.account", record);
      // A storage event reaches other windows only; focus is how this one catches up.
      window.dispatchEvent(new Event("focus"));
    }, account("user-1"));
    await page.locator(shown).first().waitFor({ state: "visible", timeout: 10_000 });
    expect(await page.locator(".window-message").count()).toBe(0);
    expect(await page.locator(".sidebar").count()).toBe(0);
  });

  it("shows the hand-over page signed out", async () => {
    const page = await openApp("/auth/callback?token=abc&error=other&client=web");
    expect(await visibleText(page, "main.sign-in")).toMatch(/^(Signing you in…|Could not sign in)/);
    expect(await page.locator(".sidebar").count()).toBe(0);
  });
});

describe("theme", () => {
  const dark = "rgb(21, 21, 24)";
  const light = "rgb(255, 255, 255)";
  it.each([
    { stored: "dark", scheme: "light", attribute: "dark", background: dark },
    { stored: "light", scheme: "dark", attribute: "light", background: light },
    { stored: "system", scheme: "dark", attribute: null, background: dark },
    { stored: "system", scheme: "light", attribute: null, background: light },
    { stored: "purple", scheme: "dark", attribute: null, background: dark },
    { stored: undefined, scheme: "light", attribute: null, background: light },
  ] as const)("stored $stored under a $scheme scheme", async ({ stored, scheme, attribute, background }) => {
    const storage: Record<string, string> = stored === undefined ? {} : { "orbalune.theme": stored };
    const page = await openApp("/today", storage, { colorScheme: scheme });
    await visibleText(page, "h1");
    const seen = await page.evaluate(() => ({
      attribute: document.documentElement.getAttribute("data-theme"),
      background: getComputedStyle(document.querySelector(".sign-in")!).backgroundColor,
    }));
    expect(seen).toEqual({ attribute, background });
  });
});

describe("a database that cannot open", () => {
  it("shows the error screen with the failure's text, in the stored theme", async () => {
    context = await harness.newContext();
    // A damaged engine: the worker cannot start SQLite.
    await context.route(/\.wasm$/, (route) => route.fulfill({ status: 200, contentType: "application/wasm", body: "not wasm" }));
    await context.addInitScript(() => localStorage.setItem("orbalune.theme", "dark"));
    const page = await context.newPage();
    await page.goto("/today");
    const alert = page.getByRole("alert");
    await alert.waitFor({ timeout: 20_000 });
    expect(await alert.locator("h1").innerText()).toBe("Could not open the local database");
    const paragraphs = await alert.locator("p").allInnerTexts();
    expect(paragraphs).toHaveLength(2);
    expect(paragraphs[0]).not.toBe("");
    expect(paragraphs[1]).toBe("Close other tabs that have this app open and reload.");
    expect(await alert.locator(".ui-toast-host").count()).toBe(1);
    expect(await page.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe("rgb(21, 21, 24)");
    await saveScreenshot(page, "database-error");
  });
});

describe("an error in the first render", () => {
  it.each([
    { name: "caught by the router", refused: ["nav"], shown: "cannot make a nav element" },
    // The router's error view fails in turn, and its error is the one that escapes.
    { name: "that no boundary catches", refused: ["nav", "strong"], shown: "cannot make a strong element" },
  ])("$name shows the start-up error screen with its texts", async ({ name, refused, shown }) => {
    context = await harness.newContext();
    await context.addInitScript((account) => localStorage.setItem("orbalune.account", account), account("user-1"));
    // The page's own elements fail to be made: the sidebar's, and for the second case the
    // router's error view's as well.
    await context.addInitScript((tags) => {
      const make = Document.prototype.createElement;
      Document.prototype.createElement = function (this: Document, tag: string, options?: ElementCreationOptions) {
        if (tags.includes(tag.toLowerCase())) throw new Error(`cannot make a ${tag} element`);
        return make.call(this, tag, options);
      } as typeof Document.prototype.createElement;
    }, refused);
    const page = await context.newPage();
    await page.goto("/today");
    const alert = page.getByRole("alert");
    await alert.waitFor({ timeout: 20_000 });
    expect(await alert.locator("h1").innerText()).toBe("Could not open the local database");
    expect(await alert.locator("p").allInnerTexts()).toEqual([
      shown,
      "Close other tabs that have this app open and reload.",
    ]);
    expect(await page.getByText("Something went wrong!").count()).toBe(0);
    await saveScreenshot(page, `first-render-error-${name}`);
  });
});
