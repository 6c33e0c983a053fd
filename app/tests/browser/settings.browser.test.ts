// The settings page in Chromium against the dev service: every state of every tab, with faults
// and export statuses switched on through the service's control API, and the Desktop tab on a
// page where the shell's commands stand in at the boundary. Each state is kept as a screenshot in
// light and dark.
import { readFileSync } from "node:fs";
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { eventually, saveScreenshot, visibleText } from "./appHarness";
import { startServiceWorld, type ServiceWorld, type TestService } from "./accountsSupport";

const desktopPage = "/tests/browser/desktopSettings/index.html";
let world: ServiceWorld;
let service: TestService;
const contexts: BrowserContext[] = [];
let emailCount = 0;

beforeAll(async () => {
  world = await startServiceWorld({ desktopSettings: desktopPage });
  service = world.service;
});

afterAll(async () => {
  await world?.stop();
});

afterEach(async () => {
  for (const context of contexts.splice(0)) await context.close();
  await service.control("/faults/clear");
});

async function newContext(): Promise<BrowserContext> {
  const context = await world.browser.newContext({ baseURL: world.app.origin, locale: "en-US", acceptDownloads: true });
  contexts.push(context);
  return context;
}

const newEmail = () => `settings${++emailCount}-${Date.now()}@example.com`;

async function signIn(page: Page, email: string): Promise<string> {
  await page.goto("/");
  await page.getByLabel("Email").fill(email);
  await page.getByRole("button", { name: "Email me a link" }).click();
  await page.getByRole("heading", { name: "Check your email" }).waitFor();
  await page.evaluate(() => localStorage.setItem("orbalune.onboarded", "1"));
  const { link } = (await service.inspect(`/sign-in-links/last?email=${encodeURIComponent(email)}`)) as { link: string };
  await page.goto(link);
  await page.locator("nav.sidebar").waitFor();
  return page.evaluate(() => localStorage.getItem("orbalune.deviceId") ?? "");
}

async function signedInPage(email = newEmail()): Promise<{ page: Page; email: string; deviceId: string }> {
  const page = await (await newContext()).newPage();
  const deviceId = await signIn(page, email);
  return { page, email, deviceId };
}

/** The state in both schemes. */
async function shoot(page: Page, name: string): Promise<void> {
  for (const colorScheme of ["light", "dark"] as const) {
    await page.emulateMedia({ colorScheme });
    await saveScreenshot(page, `settings-${name}-${colorScheme}`);
  }
  await page.emulateMedia({ colorScheme: "light" });
}

async function answerNext(method: string, path: string, answer: { status?: number; body?: unknown; count?: number }): Promise<void> {
  await service.control("/faults/answer", { method, path, ...answer });
}

const toastText = (page: Page): Promise<string> => visibleText(page, ".ui-toast");

async function settingsRows(page: Page): Promise<string[]> {
  return (await page.locator(".settings-column .settings-row").allInnerTexts()).map((text) => text.replace(/\s+/g, " ").trim());
}

describe("the settings page", () => {
  it("replaces an unknown tab and the desktop tab in a browser by Appearance, and the theme applies at once", async () => {
    const { page } = await signedInPage();
    for (const tab of ["desktop", "nope"]) {
      await page.goto("/today");
      await page.goto(`/settings/${tab}`);
      await eventually(() => expect(new URL(page.url()).pathname).toBe("/settings/appearance"));
      await page.goBack();
      await eventually(() => expect(new URL(page.url()).pathname).toBe("/today"));
    }
    await page.goto("/settings/appearance");
    const sections = page.getByRole("radiogroup", { name: "Settings section" });
    await sections.getByRole("radio", { name: "Appearance" }).waitFor();
    expect(await sections.getByRole("radio").allInnerTexts()).toEqual(["Appearance", "Account", "Export", "Devices"]);
    expect(await sections.getByRole("radio", { checked: true }).innerText()).toBe("Appearance");
    const theme = page.getByRole("radiogroup", { name: "Theme" });
    expect(await theme.getByRole("radio").allInnerTexts()).toEqual(["System", "Light", "Dark"]);
    await theme.getByRole("radio", { name: "Dark" }).click();
    expect(await page.evaluate(() => document.documentElement.dataset["theme"])).toBe("dark");
    await saveScreenshot(page, "settings-appearance-dark-theme");
    await theme.getByRole("radio", { name: "System" }).click();
    expect(await page.evaluate(() => document.documentElement.hasAttribute("data-theme"))).toBe(false);
    const column = await page.locator(".settings-column").boundingBox();
    expect(column!.width).toBeLessThanOrEqual(640);
    await shoot(page, "appearance");
    await sections.getByRole("radio", { name: "Devices" }).click();
    await eventually(() => expect(new URL(page.url()).pathname).toBe("/settings/devices"));
  });
});

describe("the Account tab", () => {
  it("shows loading, a failed load with Try again, then the rows in order", async () => {
    const { page, email } = await signedInPage();
    let release: () => void = () => undefined;
    const held = new Promise<void>((resume) => (release = resume));
    await page.route("**/me", async (route) => {
      await held;
      await route.continue();
    });
    await answerNext("GET", "/me", { body: { deletionAt: 5 } });
    await page.goto("/settings/account");
    expect(await visibleText(page, ".settings-note")).toBe("Loading account…");
    await shoot(page, "account-loading");
    release();
    expect(await visibleText(page, ".settings-note[role=alert]")).toBe("Could not load your account. Check your connection. Try again");
    await shoot(page, "account-failed");
    await page.getByRole("button", { name: "Try again" }).click();
    await page.getByRole("button", { name: "Delete account" }).waitFor();
    expect(await settingsRows(page)).toEqual([
      `${email} Sign out`,
      "Delete account and all data Delete account",
      "Share anonymous usage and error reports",
      "Legal Privacy Policy Terms of Service",
    ]);
    await shoot(page, "account-ready");
  });

  it("schedules the deletion through the dialog, shows its date, and keeps the account again", async () => {
    const { page, email } = await signedInPage();
    await page.goto("/settings/account");
    await page.getByRole("button", { name: "Delete account" }).click();
    const dialog = page.getByRole("dialog");
    expect(await visibleText(page, "[role=dialog] h2")).toBe("Delete your account?");
    expect(await visibleText(page, "[role=dialog] p")).toBe(
      "After 7 days your account, notes, tasks, events and devices are deleted for good. You can cancel the deletion before then. Export your data first if you want a copy.",
    );
    expect(await dialog.getByRole("button").allInnerTexts()).toEqual(["Cancel", "Delete in 7 days"]);
    await shoot(page, "account-deletion-dialog");
    await dialog.getByRole("button", { name: "Delete in 7 days" }).click();
    await dialog.waitFor({ state: "detached" });
    const { deletionAt } = (await service.inspect(`/users/by-email?email=${encodeURIComponent(email)}`)) as { deletionAt: number };
    const expected = new Intl.DateTimeFormat("en-US", { dateStyle: "long" }).format(deletionAt);
    await eventually(async () => expect(await settingsRows(page)).toContain(`Your account will be deleted on ${expected}. Keep my account`));
    expect(await page.getByRole("button", { name: "Delete account" }).count()).toBe(0);
    await shoot(page, "account-deletion-scheduled");

    await answerNext("DELETE", "/me/deletion", { status: 500 });
    await page.getByRole("button", { name: "Keep my account" }).click();
    expect(await toastText(page)).toBe("Could not cancel the deletion");
    await shoot(page, "account-cancel-failed");
    await page.getByRole("button", { name: "Keep my account" }).click();
    await page.getByRole("button", { name: "Delete account" }).waitFor();

    await answerNext("POST", "/me/deletion", { status: 500 });
    await page.getByRole("button", { name: "Delete account" }).click();
    await dialog.getByRole("button", { name: "Delete in 7 days" }).click();
    await dialog.waitFor({ state: "detached" });
    await eventually(async () => expect(await page.locator(".ui-toast").allInnerTexts()).toContain("Could not start the deletion"));
    expect(await page.getByRole("button", { name: "Delete account" }).count()).toBe(1);
  });
});

describe("the Devices tab", () => {
  it("lists every device, revokes another after a failed try, and the revoked browser signs out", async () => {
    const email = newEmail();
    const first = await signedInPage(email);
    const second = await signedInPage(email);
    const page = first.page;
    await answerNext("GET", "/devices", { body: { devices: [] } });
    await page.goto("/settings/devices");
    expect(await visibleText(page, ".settings-note[role=alert]")).toBe("Could not load devices. Check your connection. Try again");
    await shoot(page, "devices-failed");
    await page.getByRole("button", { name: "Try again" }).click();
    const list = page.getByRole("list", { name: "Devices" });
    await eventually(async () => expect(await list.getByRole("listitem").count()).toBe(2));
    const current = list.getByRole("listitem").filter({ hasText: "This device" });
    expect(await current.count()).toBe(1);
    expect(await current.getByRole("button", { name: "Revoke" }).count()).toBe(0);
    expect(await list.getByText(/^Last signed in /).count()).toBe(2);
    await shoot(page, "devices-ready");

    const other = list.getByRole("listitem").filter({ hasNotText: "This device" });
    const otherName = (await other.locator(".settings-device-name").innerText()).trim();
    await answerNext("DELETE", `/devices/${second.deviceId}`, { status: 500 });
    await other.getByRole("button", { name: "Revoke" }).click();
    expect(await visibleText(page, "[role=dialog] h2")).toBe("Revoke this device?");
    expect(await visibleText(page, "[role=dialog] p")).toBe(
      `${otherName} will be signed out and its local data deleted. Unsent changes on it are lost.`,
    );
    await shoot(page, "devices-revoke-dialog");
    await page.getByRole("dialog").getByRole("button", { name: "Revoke device" }).click();
    await page.getByRole("dialog").waitFor({ state: "detached" });
    expect(await toastText(page)).toBe("Could not revoke the device");
    await shoot(page, "devices-revoke-failed");
    expect(await list.getByRole("listitem").count()).toBe(2);

    await other.getByRole("button", { name: "Revoke" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Revoke device" }).click();
    await eventually(async () => expect(await page.locator(".ui-toast").allInnerTexts()).toContain(`Revoked ${otherName}`));
    await eventually(async () => expect(await list.getByRole("listitem").count()).toBe(1));
    expect(await visibleText(second.page, ".sign-in-notice", 30_000)).toBe(
      "This device was removed from your account. Its local data was deleted. Sign in to set it up again.",
    );
    // Two sign-ins and a revocation: longer than one page's test on a busy machine.
  }, 150_000);

  it("lists an unnamed device under its platform and drops an entry that fails the check", async () => {
    const { page, deviceId } = await signedInPage();
    const T = Date.UTC(2026, 2, 10, 9, 30);
    await answerNext("GET", "/devices", {
      body: {
        currentDeviceId: deviceId,
        devices: [
          { id: "other", name: "", platform: "linux", createdAt: T },
          { id: deviceId, name: "This browser", platform: "web", createdAt: T, lastSeenAt: T + 60_000 },
          { id: "broken", name: "No time", platform: "web" },
        ],
      },
    });
    await page.goto("/settings/devices");
    const list = page.getByRole("list", { name: "Devices" });
    await list.waitFor();
    const format = new Intl.DateTimeFormat("en-US", { dateStyle: "medium", timeStyle: "short" });
    expect((await list.getByRole("listitem").allInnerTexts()).map((text) => text.replace(/\s+/g, " ").trim())).toEqual([
      `linux Last signed in ${format.format(T)} Revoke`,
      `This browser This device Last signed in ${format.format(T + 60_000)}`,
    ]);
    await list.getByRole("button", { name: "Revoke" }).click();
    // The dialog names the device as the service does, which here is no name at all.
    expect(await visibleText(page, "[role=dialog] p")).toBe("will be signed out and its local data deleted. Unsent changes on it are lost.");
  });
});

describe("the Export tab", () => {
  it("requests an archive, shows Preparing… while it is pending, then downloads the service's bytes", async () => {
    const { page } = await signedInPage();
    await page.goto("/settings/export");
    const request = page.getByRole("button", { name: "Request export" });
    await request.click();
    const preparing = page.getByRole("button", { name: "Preparing…" });
    await preparing.waitFor();
    expect(await preparing.isDisabled()).toBe(true);
    expect(await page.locator(".settings-muted").allInnerTexts()).toEqual(["Preparing…"]);
    await shoot(page, "export-pending");
    const download = page.getByRole("button", { name: "Download" });
    await download.waitFor({ timeout: 15_000 });
    expect(await request.isEnabled()).toBe(true);
    expect(await settingsRows(page)).toEqual(
      expect.arrayContaining([expect.stringMatching(/, link valid until .*Download$/)]),
    );
    await shoot(page, "export-ready");
    // The service's answer, read on its way to the page.
    let served: Buffer = Buffer.alloc(0);
    await page.route("**/exports/*/download", async (route) => {
      const response = await route.fetch();
      served = await response.body();
      await route.fulfill({ response });
    });
    const [saved] = await Promise.all([page.waitForEvent("download"), download.click()]);
    expect(saved.suggestedFilename()).toBe("orbalune-export.zip");
    const bytes = readFileSync((await saved.path())!);
    expect(served.length).toBeGreaterThan(100);
    expect(bytes.equals(served)).toBe(true);
    expect(bytes.subarray(0, 4).toString("binary")).toBe("PK\x03\x04");
  });

  it("an expired link says so, and a status other than pending shows Preparing… without polling", async () => {
    const { page } = await signedInPage();
    await page.goto("/settings/export");
    await page.getByRole("button", { name: "Request export" }).click();
    await page.getByRole("button", { name: "Download" }).waitFor({ timeout: 15_000 });
    const ids: string[] = [];
    page.on("response", async (response) => {
      if (response.url().endsWith("/exports") && response.request().method() === "GET") {
        const body = (await response.json().catch(() => ({}))) as { exports?: { id: string }[] };
        for (const entry of body.exports ?? []) if (!ids.includes(entry.id)) ids.push(entry.id);
      }
    });
    await page.reload();
    await page.getByRole("button", { name: "Download" }).waitFor();
    await eventually(() => expect(ids.length).toBe(1));
    await service.control("/actions/set-export-status", { exportId: ids[0], status: "ready", expiresAt: Date.now() - 1000 });
    await page.getByRole("button", { name: "Download" }).click();
    expect(await toastText(page)).toBe("The download is no longer available");
    await shoot(page, "export-expired");

    await service.control("/actions/set-export-status", { exportId: ids[0], status: "failed" });
    let listings = 0;
    page.on("request", (sent) => {
      if (sent.url().endsWith("/exports") && sent.method() === "GET") listings += 1;
    });
    await page.reload();
    await page.locator(".settings-muted").waitFor();
    expect(await page.getByRole("button", { name: "Request export" }).isEnabled()).toBe(true);
    await page.waitForTimeout(4500);
    expect(listings).toBe(1);
    await shoot(page, "export-failed-status");
  });

  it("saves this device's data as JSON, also when the service is unreachable", async () => {
    const { page } = await signedInPage();
    await page.goto("/settings/export");
    await page.getByRole("button", { name: "Export local data" }).waitFor();
    await page.context().setOffline(true);
    const [saved] = await Promise.all([page.waitForEvent("download"), page.getByRole("button", { name: "Export local data" }).click()]);
    expect(saved.suggestedFilename()).toBe("orbalune-local-export.json");
    const text = readFileSync((await saved.path())!, "utf8");
    const document = JSON.parse(text) as Record<string, unknown>;
    expect(Object.keys(document)).toEqual(["schemaVersion", "exportedAt", "areas", "events", "tasks", "notes", "links"]);
    expect(document["schemaVersion"]).toBe(1);
    expect(text.split("\n")[1]).toBe('  "schemaVersion": 1,');
    await page.context().setOffline(false);
    await shoot(page, "export-local");
  });
});

describe("the Desktop tab through a stand-in shell", () => {
  async function openDesktop(): Promise<Page> {
    const page = await (await newContext()).newPage();
    await page.goto(desktopPage);
    await page.getByRole("button", { name: "Check for updates" }).waitFor();
    return page;
  }
  const pendingCommands = (page: Page) => page.evaluate(() => window.__shell.pending.map((call) => call.command));
  const updatesText = (page: Page) => page.locator(".settings-progress > span").first().innerText();

  it("shows launch at login as the system holds it, also after a failed write, and the registered shortcut", async () => {
    const page = await openDesktop();
    const box = page.getByRole("checkbox", { name: "Launch at login" });
    await eventually(async () => expect(await box.getAttribute("aria-checked")).toBe("true"));
    expect(await settingsRows(page)).toContain("Quick add anywhere Ctrl+Shift+Space");
    await box.click();
    await eventually(async () => expect(await page.evaluate(() => window.__shell.launchAtLogin)).toBe(false));
    await page.evaluate(() => (window.__shell.refusesAutostartWrites = true));
    await box.click();
    await eventually(async () => expect(await box.getAttribute("aria-checked")).toBe("false"));
    await shoot(page, "desktop-ready");
  });

  it("shows checking, download progress and installing, then the result", async () => {
    const page = await openDesktop();
    const button = page.getByRole("button", { name: "Check for updates" });
    expect(await updatesText(page)).toBe("Updates");
    await button.click();
    expect(await updatesText(page)).toBe("Checking for updates…");
    expect(await button.isDisabled()).toBe(true);
    await shoot(page, "desktop-checking");
    await page.evaluate(() => window.__shell.answer("plugin:updater|check", { rid: 1, version: "0.2.0", currentVersion: "0.1.0" }));
    await eventually(async () => expect(await pendingCommands(page)).toEqual(["plugin:updater|download_and_install"]));
    await page.evaluate(() => {
      window.__shell.progress({ event: "Started", data: { contentLength: 1000 } });
      window.__shell.progress({ event: "Progress", data: { chunkLength: 400 } });
    });
    const bar = page.getByRole("progressbar");
    await eventually(async () => expect(await bar.getAttribute("aria-valuenow")).toBe("400"));
    expect(await bar.getAttribute("aria-valuemax")).toBe("1000");
    expect(await updatesText(page)).toBe("Downloading version 0.2.0…");
    await shoot(page, "desktop-downloading");
    await page.evaluate(() => window.__shell.progress({ event: "Finished" }));
    await eventually(async () => expect(await updatesText(page)).toBe("Installing version 0.2.0…"));
    expect(await bar.count()).toBe(0);
    await page.evaluate(() => window.__shell.answer("plugin:updater|download_and_install", null));
    await eventually(async () => expect(await updatesText(page)).toBe("Update installed. It applies the next time Orbalune starts."));
    expect(await button.isEnabled()).toBe(true);
    await shoot(page, "desktop-installed");

    await button.click();
    await page.evaluate(() => window.__shell.answer("plugin:updater|check", null));
    await eventually(async () => expect(await updatesText(page)).toBe("You are on the latest version."));
    await button.click();
    await page.evaluate(() => window.__shell.refuse("plugin:updater|check", "offline"));
    await eventually(async () => expect(await updatesText(page)).toBe("Could not check for updates."));
    await shoot(page, "desktop-failed");
  });

  it("an unknown length gives an indeterminate bar, and a press during an automatic check joins it", async () => {
    const page = await openDesktop();
    await page.evaluate(() => window.__shell.automaticCheck());
    await eventually(async () => expect(await pendingCommands(page)).toEqual(["plugin:updater|check"]));
    expect(await updatesText(page)).toBe("Updates");
    await page.getByRole("button", { name: "Check for updates" }).click();
    expect(await page.evaluate(() => window.__shell.calls.filter((command) => command === "plugin:updater|check").length)).toBe(1);
    expect(await updatesText(page)).toBe("Checking for updates…");
    await page.evaluate(() => window.__shell.answer("plugin:updater|check", { rid: 4, version: "0.3.0" }));
    await eventually(async () => expect(await pendingCommands(page)).toEqual(["plugin:updater|download_and_install"]));
    await page.evaluate(() => window.__shell.progress({ event: "Started", data: { contentLength: null } }));
    const bar = page.getByRole("progressbar");
    await eventually(async () => expect(await bar.count()).toBe(1));
    expect(await bar.getAttribute("aria-valuenow")).toBeNull();
    await shoot(page, "desktop-indeterminate");
    await page.evaluate(() => window.__shell.refuse("plugin:updater|download_and_install", "bad signature"));
    await eventually(async () => expect(await updatesText(page)).toBe("Could not check for updates."));
  });
});
