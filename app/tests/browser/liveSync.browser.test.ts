// Two devices of one user, each a Chromium context with its own database, against the dev
// service: writes made through the real write path reach the other device's live query, and a
// note edited offline arrives once the device is back.
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { eventually } from "./appHarness";
import { signInWithLink, startServiceWorld, type ServiceWorld, type TestService } from "./accountsSupport";

const liveSyncPage = "/tests/browser/liveSync/index.html";

let world: ServiceWorld;
let service: TestService;
let app: ServiceWorld["app"];
let browser: Browser;

beforeAll(async () => {
  world = await startServiceWorld({ liveSync: liveSyncPage });
  ({ service, app, browser } = world);
});

afterAll(async () => {
  await world?.stop();
});

/** Signs the context in through the app's own e-mail link flow, then opens the live sync page in its place. */
async function deviceSignedInAs(email: string): Promise<{ context: BrowserContext; page: Page; deviceId: string }> {
  const context = await browser.newContext({ baseURL: app.origin, locale: "en-US" });
  const signIn = await context.newPage();
  await signInWithLink(signIn, service, email);
  const deviceId = await signIn.evaluate(() => localStorage.getItem("orbalune.deviceId") ?? "");
  // One tab holds the database.
  await signIn.close();
  const page = await context.newPage();
  await page.goto(liveSyncPage);
  await waitForStatus(page, "idle");
  return { context, page, deviceId };
}

async function waitForStatus(page: Page, status: string): Promise<void> {
  await eventually(async () => {
    const seen = await page.evaluate(() => window.__liveSyncFailure ?? window.__liveSync?.status());
    if (seen !== status) throw new Error(`status ${seen}, waiting for ${status}`);
  }, 20_000);
}

const listedTasks = (page: Page) => page.getByRole("list", { name: "Tasks" }).locator("li").allInnerTexts();

describe("the sync status badge in the app's sidebar", () => {
  it("stays hidden while synced, shows \"Offline\" first in the footer when the connection is gone, and hides again once back", async () => {
    const context = await browser.newContext({ baseURL: app.origin, locale: "en-US" });
    const page = await context.newPage();
    await signInWithLink(page, service, `badge-${Date.now()}@example.com`);
    const deviceId = await page.evaluate(() => localStorage.getItem("orbalune.deviceId") ?? "");
    const badge = page.locator(".sidebar-footer > :first-child.sync-status");
    await eventually(async () => {
      const open = ((await service.inspect("/connections")) as { deviceId: string; closedAt: number | null }[]).filter(
        (connection) => connection.deviceId === deviceId && connection.closedAt === null,
      );
      expect(open).toHaveLength(1);
    });
    await new Promise((resume) => setTimeout(resume, 2000));
    expect(await page.locator(".sync-status").count()).toBe(0);

    await context.setOffline(true);
    await service.control("/actions/drop-connections", { mode: "abrupt", target: { deviceId } });
    await badge.waitFor({ timeout: 10_000 });
    expect([await badge.getAttribute("data-status"), await badge.getAttribute("role"), (await badge.innerText()).trim()]).toEqual([
      "offline", "status", "Offline",
    ]);
    expect(await badge.getAttribute("title")).toBe("Changes are saved on this device and will sync when you are back online.");

    await context.setOffline(false);
    await page.locator(".sync-status").waitFor({ state: "detached", timeout: 40_000 });
    await context.close();
  });
});

describe("live sync between two devices of one user", () => {
  it("a task saved on one device appears in the other's live list without a reload; an offline note edit arrives after reconnecting", async () => {
    const email = `live-${Date.now()}@example.com`;
    const first = await deviceSignedInAs(email);
    const second = await deviceSignedInAs(email);
    expect(first.deviceId).not.toBe(second.deviceId);
    let navigations = 0;
    second.page.on("framenavigated", () => (navigations += 1));

    await first.page.evaluate(() => window.__liveSync!.addTask("Buy oat milk"));
    expect(await listedTasks(first.page)).toEqual(["Buy oat milk"]);
    await eventually(async () => expect(await listedTasks(second.page)).toEqual(["Buy oat milk"]), 15_000);

    const noteId = await first.page.evaluate(() => crypto.randomUUID());
    for (const { page } of [first, second]) await page.evaluate((id) => window.__liveSync!.keepNoteOpen(id), noteId);
    await first.page.evaluate((id) => window.__liveSync!.appendToNote(id, "Shared "), noteId);
    await eventually(async () => expect(await second.page.evaluate((id) => window.__liveSync!.noteText(id), noteId)).toBe("Shared "), 15_000);

    // Offline: new connections fail, and the service drops the one that was open.
    await first.context.setOffline(true);
    await service.control("/actions/drop-connections", { mode: "abrupt", target: { deviceId: first.deviceId } });
    await waitForStatus(first.page, "offline");
    await first.page.evaluate((id) => window.__liveSync!.appendToNote(id, "while away"), noteId);
    await first.page.evaluate(() => window.__liveSync!.addTask("Call the plumber"));
    // A moment for anything that did leak out to arrive.
    await new Promise((resume) => setTimeout(resume, 1500));
    expect(await second.page.evaluate((id) => window.__liveSync!.noteText(id), noteId)).toBe("Shared ");
    expect(await listedTasks(second.page)).toEqual(["Buy oat milk"]);

    await first.context.setOffline(false);
    await waitForStatus(first.page, "idle");
    await eventually(
      async () => expect(await second.page.evaluate((id) => window.__liveSync!.noteText(id), noteId)).toBe("Shared while away"),
      40_000,
    );
    await eventually(async () => expect(await listedTasks(second.page)).toEqual(["Buy oat milk", "Call the plumber"]), 15_000);
    expect(navigations).toBe(0);

    await first.context.close();
    await second.context.close();
  });
});
