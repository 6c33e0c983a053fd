// Onboarding and Today against the dev service: the redirect waits for the first idle sync, the
// choice is remembered, and a second device's task reaches the open Today page without a reload.
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { eventually, saveScreenshot } from "./appHarness";
import { freePort, serveAppFor, startTestService, type TestService } from "./accountsSupport";
import { chromiumFlags } from "./support";
import { listGroups } from "./todaySupport";

let service: TestService;
let app: { origin: string; close(): Promise<void> };
let browser: Browser;

beforeAll(async () => {
  const port = await freePort();
  app = await serveAppFor(`http://127.0.0.1:${port}`);
  service = await startTestService(port, app.origin);
  browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: chromiumFlags });
});

afterAll(async () => {
  await browser?.close();
  await service?.stop();
  await app?.close();
});

const pathOf = (page: Page) => new URL(page.url()).pathname;

/** A new device signed in through the app's e-mail link flow. */
async function signedInDevice(email: string, colorScheme: "light" | "dark" = "light"): Promise<{ context: BrowserContext; page: Page }> {
  const context = await browser.newContext({ baseURL: app.origin, locale: "en-US", timezoneId: "Europe/Berlin", colorScheme });
  const page = await context.newPage();
  await page.goto("/");
  await page.getByLabel("Email").fill(email);
  await page.getByRole("button", { name: "Email me a link" }).click();
  await page.getByRole("heading", { name: "Check your email" }).waitFor();
  const { link } = (await service.inspect(`/sign-in-links/last?email=${encodeURIComponent(email)}`)) as { link: string };
  await page.goto(link);
  await page.locator("nav.sidebar").waitFor();
  return { context, page };
}

const onboardingTitle = (page: Page) => page.getByRole("heading", { name: "Create your first area" });

describe("onboarding", () => {
  it("opens after the first idle sync for a user without areas, makes the area, and does not come back", async () => {
    for (const colorScheme of ["light", "dark"] as const) {
      const { context, page } = await signedInDevice(`new-${colorScheme}-${Date.now()}@example.com`, colorScheme);
      await onboardingTitle(page).waitFor({ timeout: 20_000 });
      expect(pathOf(page)).toBe("/onboarding");
      expect(await page.locator(".onboarding-text").innerText()).toBe("Areas group events, tasks and notes. You can skip this.");
      expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Area name");
      await saveScreenshot(page, `onboarding-${colorScheme}`);
      if (colorScheme === "dark") {
        await context.close();
        continue;
      }
      await page.keyboard.type("  Home  ");
      await page.keyboard.press("Enter");
      await eventually(() => expect(pathOf(page)).toBe("/today"));
      expect(await page.evaluate(() => localStorage.getItem("orbalune.onboarded"))).toBe("1");
      await page.reload();
      await page.locator(".today-list").waitFor();
      await new Promise((resume) => setTimeout(resume, 1500));
      expect(pathOf(page)).toBe("/today");
      await context.close();
    }
  });

  it("remembers a skip across reloads", async () => {
    const { context, page } = await signedInDevice(`skip-${Date.now()}@example.com`);
    await onboardingTitle(page).waitFor({ timeout: 20_000 });
    await page.getByRole("button", { name: "Skip for now" }).click();
    await eventually(() => expect(pathOf(page)).toBe("/today"));
    await page.reload();
    await page.locator(".today-list").waitFor();
    await new Promise((resume) => setTimeout(resume, 1500));
    expect(pathOf(page)).toBe("/today");
    await context.close();
  });

  it("does not open while the first sync has not gone idle", async () => {
    const { context, page } = await signedInDevice(`offline-${Date.now()}@example.com`);
    await onboardingTitle(page).waitFor({ timeout: 20_000 });
    // A fresh window of the same account that cannot reach the service never goes idle.
    await page.evaluate(() => localStorage.removeItem("orbalune.onboarded"));
    await page.close();
    const toService = (url: URL) => url.origin === service.url;
    await context.route(toService, (route) => route.abort());
    await context.routeWebSocket(toService, (socket) => socket.close());
    const offline = await context.newPage();
    await offline.goto("/today");
    await offline.locator(".today-list").waitFor();
    // The badge shows the sync has not reached idle.
    await offline.locator(".sync-status").waitFor({ timeout: 15_000 });
    await new Promise((resume) => setTimeout(resume, 1000));
    expect(pathOf(offline)).toBe("/today");
    await context.close();
  });
});

describe("Today on two devices", () => {
  it("shows a task added on another device without a reload", async () => {
    const email = `today-${Date.now()}@example.com`;
    const devices = [];
    for (let index = 0; index < 2; index += 1) {
      const device = await signedInDevice(email);
      await onboardingTitle(device.page).waitFor({ timeout: 20_000 });
      await device.page.getByRole("button", { name: "Skip for now" }).click();
      await device.page.locator(".today-list").waitFor();
      devices.push(device);
    }
    const [first, second] = devices as [(typeof devices)[0], (typeof devices)[0]];
    let navigations = 0;
    first.page.on("framenavigated", () => (navigations += 1));
    await second.page.getByRole("textbox", { name: "Add a task for today" }).fill("From the other device");
    await second.page.getByRole("textbox", { name: "Add a task for today" }).press("Enter");
    await eventually(async () => expect(await listGroups(first.page)).toEqual([["Today", "1", ["From the other device"]]]), 20_000);
    expect(navigations).toBe(0);
    for (const device of devices) await device.context.close();
  });
});
