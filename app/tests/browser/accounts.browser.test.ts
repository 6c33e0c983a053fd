// Sign-in, hand-over, sign-out, revocation and the ended session in Chromium, against the dev
// service: links are read from its control API, faults are switched on there.
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { eventually, saveScreenshot, visibleText } from "./appHarness";
import { everyTable, onDatabase, seedEveryTable, startServiceWorld, type ServiceWorld, type TestService } from "./accountsSupport";

let world: ServiceWorld;
let service: TestService;
let app: ServiceWorld["app"];
let browser: Browser;
const contexts: BrowserContext[] = [];
let emailCount = 0;
const refreshPage = "/tests/browser/refresh/index.html";
const withoutOutbox = seedEveryTable.filter((statement) => !statement.includes("outbox"));
/** Row counts with sync_state left out: a running engine adds its own state there. */
const apartFromSyncState = ({ sync_state: _state, ...others }: Record<string, number>) => others;

beforeAll(async () => {
  world = await startServiceWorld({ refresh: refreshPage });
  ({ service, app, browser } = world);
});

afterAll(async () => {
  await world?.stop();
});

afterEach(async () => {
  for (const context of contexts.splice(0)) await context.close();
  await service.control("/faults/clear");
});

async function newContext(): Promise<BrowserContext> {
  const context = await browser.newContext({ baseURL: app.origin, locale: "en-US" });
  contexts.push(context);
  return context;
}

const newEmail = () => `person${++emailCount}-${Date.now()}@example.com`;

async function storageOf(page: Page): Promise<Record<string, string>> {
  return page.evaluate(() => Object.fromEntries(Object.entries(localStorage)));
}

async function lastLink(email: string): Promise<{ link: string; token: string; client: string }> {
  return (await service.inspect(`/sign-in-links/last?email=${encodeURIComponent(email)}`)) as { link: string; token: string; client: string };
}

async function requestLink(page: Page, email: string): Promise<void> {
  await page.goto("/");
  await page.getByLabel("Email").fill(email);
  await page.getByRole("button", { name: "Email me a link" }).click();
  // The form's own heading stays visible until the request is answered.
  await page.getByRole("heading", { name: "Check your email" }).waitFor();
}

async function signInByLink(page: Page, email: string): Promise<{ userId: string; deviceId: string }> {
  await requestLink(page, email);
  // These tests stay on the pages they open; the first-area prompt for a new user would move them.
  await page.evaluate(() => localStorage.setItem("orbalune.onboarded", "1"));
  await page.goto((await lastLink(email)).link);
  await page.locator("nav.sidebar").waitFor();
  expect(new URL(page.url()).pathname).toBe("/today");
  const storage = await storageOf(page);
  return { userId: JSON.parse(storage["orbalune.account"]!).userId, deviceId: storage["orbalune.deviceId"]! };
}

async function devicesOf(email: string): Promise<{ id: string; name: string; revokedAt?: unknown }[]> {
  return ((await service.inspect(`/users/by-email?email=${encodeURIComponent(email)}`)) as { devices: { id: string; name: string }[] }).devices;
}

/** Every request to the verify endpoint with its body, as the page sent it. */
function watchVerifies(page: Page): { deviceId: string; platform: string; session?: string }[] {
  const bodies: { deviceId: string; platform: string; session?: string }[] = [];
  page.on("request", (request) => {
    if (request.url().endsWith("/auth/verify")) bodies.push(JSON.parse(request.postData() ?? "{}"));
  });
  return bodies;
}

describe("signing in", () => {
  it("by e-mail link: the link opens the app signed in, with no token kept in storage; the used link is refused", async () => {
    const context = await newContext();
    const page = await context.newPage();
    const verifies = watchVerifies(page);
    const email = newEmail();
    await page.goto("/");
    expect(await visibleText(page, "h1")).toBe("Sign in");
    await page.getByRole("button", { name: "Continue with Apple" }).waitFor();
    expect(await page.locator(".sign-in-card button").allInnerTexts()).toEqual([
      "Continue with Google", "Continue with Apple", "Email me a link",
    ]);
    expect(await page.getByRole("navigation", { name: "Legal" }).getByRole("link").evaluateAll((links) =>
      links.map((link) => [link.textContent, link.getAttribute("href"), link.getAttribute("target"), link.getAttribute("rel")]),
    )).toEqual([
      ["Privacy Policy", "https://orbalune.app/privacy", "_blank", "noopener noreferrer"],
      ["Terms of Service", "https://orbalune.app/terms", "_blank", "noopener noreferrer"],
    ]);
    await page.getByLabel("Email").fill("   ");
    expect(await page.getByRole("button", { name: "Email me a link" }).isDisabled()).toBe(true);
    await page.getByLabel("Email").fill(`  ${email} `);
    await page.getByRole("button", { name: "Email me a link" }).click();
    await page.getByRole("heading", { name: "Check your email" }).waitFor();
    expect(await visibleText(page, ".sign-in-text")).toBe(`We sent a sign-in link to ${email}. Open it on this device to continue.`);
    await saveScreenshot(page, "accounts-link-sent");

    const link = await lastLink(email);
    expect(link.client).toBe("web");
    expect(link.link.startsWith(`${app.origin}/auth/callback?token=`)).toBe(true);
    await page.goto(link.link);
    await page.locator("nav.sidebar").waitFor();
    const storage = await storageOf(page);
    const userId = JSON.parse(storage["orbalune.account"]!).userId;
    expect(JSON.parse(storage["orbalune.account"]!)).toEqual({ userId, isSignedIn: true });
    expect(Object.keys(storage).sort()).toEqual(["orbalune.account", "orbalune.deviceId"]);
    expect(JSON.stringify(storage)).not.toContain(link.token);
    expect(verifies).toEqual([{ token: link.token, deviceId: storage["orbalune.deviceId"], deviceName: "Chrome on Linux", platform: "web", session: "cookie" }]);
    expect(await devicesOf(email)).toEqual([expect.objectContaining({ id: storage["orbalune.deviceId"], name: "Chrome on Linux" })]);
    const cookie = (await context.cookies()).find((entry) => entry.name === "orbalune_session");
    expect(cookie?.httpOnly).toBe(true);

    await page.goto(link.link);
    expect(await visibleText(page, "[role=alert]")).toBe("This link is invalid or expired. Request a new one.");
    expect(await visibleText(page, "h1")).toBe("Could not sign in");
    await page.getByRole("button", { name: "Back to sign in" }).click();
    await page.locator("nav.sidebar").waitFor();
  });

  it.each([
    { name: "422 from the service", address: "someone@nowhere", route: undefined, text: "Enter a valid email address." },
    { name: "500", address: "a@example.com", route: { status: 500 }, text: "Enter a valid email address." },
    { name: "403", address: "a@example.com", route: { status: 403 }, text: "Could not send the link. Try again." },
    { name: "no network", address: "a@example.com", route: "abort", text: "You are offline. Connect to the internet to sign in." },
  ] as const)("a link request answered with $name shows its problem", async ({ address, route, text }) => {
    const context = await newContext();
    const page = await context.newPage();
    if (route === "abort") await page.route("**/auth/magic-link", (request) => request.abort());
    else if (route !== undefined) await page.route("**/auth/magic-link", (request) => request.fulfill({ status: route.status, body: "" }));
    await page.goto("/");
    await page.getByLabel("Email").fill(address);
    await page.getByRole("button", { name: "Email me a link" }).click();
    expect(await visibleText(page, "[role=alert]")).toBe(text);
    expect(await page.getByLabel("Email").inputValue()).toBe(address);
  });

  it.each([
    { path: "/auth/callback", text: "This link is invalid or expired. Request a new one." },
    { path: "/auth/callback?error=oauth_failed", text: "Could not sign in. Try again or use an email link." },
    { path: "/auth/callback?client=desktop", text: "This link is invalid or expired. Request a new one." },
  ])("$path shows its error at once and asks the service nothing", async ({ path, text }) => {
    const context = await newContext();
    const page = await context.newPage();
    const verifies = watchVerifies(page);
    await page.goto(path);
    expect(await visibleText(page, "[role=alert]")).toBe(text);
    expect(verifies).toEqual([]);
  });

  it("hands a desktop sign-in to the app through its deep link", async () => {
    const context = await newContext();
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    const requested: string[] = [];
    cdp.on("Page.frameRequestedNavigation", (event: { url: string }) => requested.push(event.url));
    await cdp.send("Page.enable");
    await page.goto("/auth/callback?token=a%2Fb%20c&client=desktop");
    expect(await visibleText(page, "h1")).toBe("Opening Orbalune");
    expect(await visibleText(page, "[role=status]")).toBe("If the app does not open, use the button below. You can close this tab afterwards.");
    await eventually(() => expect(requested).toContain("orbalune://auth/callback?token=a%2Fb%20c"));
    await page.getByRole("button", { name: "Open Orbalune" }).click();
    await eventually(() => expect(requested.filter((url) => url.startsWith("orbalune:"))).toHaveLength(2));
  });

  it.each([
    { status: 403, count: 1, text: undefined },
    { status: 409, count: 2, text: "Could not sign in. Try again or use an email link." },
  ])("a device refused with $status $count times: wiped once, retried with a new device id", async ({ status, count, text }) => {
    const context = await newContext();
    // Nothing unsent: a sign-in that must start clean asks first when something would be lost.
    expect(await onDatabase(context, withoutOutbox)).toEqual({ ...everyTable(1), outbox: 0 });
    const page = await context.newPage();
    await page.addInitScript(() => {
      if (sessionStorage.getItem("seeded") === null) {
        sessionStorage.setItem("seeded", "1");
        localStorage.setItem("orbalune.onboarded", "1");
        localStorage.setItem("orbalune.theme", "dark");
      }
    });
    const verifies = watchVerifies(page);
    const email = newEmail();
    await requestLink(page, email);
    await service.control("/faults/refuse-verify", { status, count });
    await page.goto((await lastLink(email)).link);
    if (text === undefined) await page.locator("nav.sidebar").waitFor();
    else expect(await visibleText(page, "[role=alert]")).toBe(text);
    expect(verifies).toHaveLength(2);
    expect(verifies[1]!.deviceId).not.toBe(verifies[0]!.deviceId);
    const storage = await storageOf(page);
    expect(storage["orbalune.deviceId"]).toBe(verifies[1]!.deviceId);
    expect(storage["orbalune.onboarded"]).toBeUndefined();
    expect(storage["orbalune.theme"]).toBe("dark");
    expect(storage["orbalune.account"] !== undefined).toBe(text === undefined);
    await page.close();
    // Once signed in the new engine stores its own sync state again.
    const after = await onDatabase(context);
    expect(text === undefined ? apartFromSyncState(after) : after).toEqual(text === undefined ? apartFromSyncState(everyTable(0)) : everyTable(0));
  });

  it("through a provider, and back with its failure when the user cancels there", async () => {
    const context = await newContext();
    const page = await context.newPage();
    await page.goto("/");
    await page.getByRole("button", { name: "Continue with Google" }).click();
    await page.waitForURL(/\/auth\/oauth\/google\/start\?client=web$/);
    await page.getByRole("button", { name: "Cancel" }).click();
    expect(await visibleText(page, "[role=alert]")).toBe("Could not sign in. Try again or use an email link.");

    await page.goto("/");
    // The first-area prompt for a new user would move the page on before it is read.
    await page.evaluate(() => localStorage.setItem("orbalune.onboarded", "1"));
    await page.getByRole("button", { name: "Continue with Google" }).click();
    await page.locator("#email").fill(newEmail());
    await page.getByRole("button", { name: "Continue" }).click();
    await page.locator("nav.sidebar").waitFor();
    expect(new URL(page.url()).pathname).toBe("/today");
  });

  it.each([
    {
      seed: seedEveryTable,
      title: "Delete unsent changes?",
      description: "1 changes on this device have not been sent yet. Signing in to another account deletes them.",
      confirm: "Delete and sign in",
    },
    {
      seed: withoutOutbox,
      title: "Switch to another account?",
      description: "You are signed in on this device. Signing in to another account replaces the data on this device.",
      confirm: "Switch account",
    },
  ])("a link for another user while signed in asks first ($title); declining keeps everything", async ({ seed, title, description, confirm }) => {
    const context = await newContext();
    const page = await context.newPage();
    // No sync here, so a seeded change stays unsent.
    await context.routeWebSocket(/\/sync/, (socket) => socket.close());
    const first = await signInByLink(page, newEmail());
    await page.close();
    const seeded = await onDatabase(context, seed);

    const other = newEmail();
    const page2 = await context.newPage();
    await requestLinkWhileSignedIn(page2, other);
    await page2.goto((await lastLink(other)).link);
    expect(await visibleText(page2, "[role=dialog] h2")).toBe(title);
    expect(await visibleText(page2, "[role=dialog] p")).toBe(description);
    await page2.getByRole("button", { name: "Cancel" }).click();
    await page2.locator("nav.sidebar").waitFor();
    expect(JSON.parse((await storageOf(page2))["orbalune.account"]!)).toEqual({ userId: first.userId, isSignedIn: true });
    await page2.close();
    expect(await onDatabase(context)).toEqual(seeded);

    const page3 = await context.newPage();
    await requestLinkWhileSignedIn(page3, other);
    await page3.goto((await lastLink(other)).link);
    await page3.getByRole("button", { name: confirm }).click();
    await page3.locator("nav.sidebar").waitFor();
    const account = JSON.parse((await storageOf(page3))["orbalune.account"]!);
    expect(account.userId).not.toBe(first.userId);
    await page3.close();
    expect(await onDatabase(context)).toEqual(everyTable(0));
  });
});

describe("a link for another account than the one this device asked for", () => {
  async function linkAskedElsewhere(email: string): Promise<string> {
    const response = await fetch(`${service.url}/auth/magic-link`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ email, client: "web" }),
    });
    expect(response.status).toBe(204);
    return (await lastLink(email)).link;
  }

  it.each(["Cancel", "Sign in"] as const)("asks \"Sign in as …?\" before finishing; %s", async (answer) => {
    const context = await newContext();
    const page = await context.newPage();
    const asked = newEmail();
    const other = newEmail();
    await requestLink(page, asked);
    await page.goto(await linkAskedElsewhere(other));
    const dialog = page.getByRole("dialog");
    await dialog.waitFor();
    expect(await dialog.getByRole("heading").innerText()).toBe(`Sign in as ${other}?`);
    expect(await dialog.locator(".ui-dialog-description").innerText()).toBe(
      `This device asked for a link for ${asked}, but this link signs in to ${other}. Continue only if you opened it yourself.`,
    );
    await saveScreenshot(page, `accounts-other-address-${answer}`);
    await dialog.getByRole("button", { name: answer }).click();
    if (answer === "Sign in") {
      await page.locator("nav.sidebar").waitFor();
      expect(await devicesOf(other)).toHaveLength(1);
    } else {
      expect(await visibleText(page, "h1")).toBe("Sign in");
      expect((await storageOf(page))["orbalune.account"]).toBeUndefined();
      // The session the link made is ended on the service again.
      expect((await devicesOf(other)).filter((device) => device.revokedAt === undefined || device.revokedAt === null)).toEqual([]);
    }
  });

  it("a link for the address asked for, in other letter case, signs in without asking", async () => {
    const context = await newContext();
    const page = await context.newPage();
    const email = newEmail();
    await requestLink(page, email.toUpperCase());
    await page.goto(await linkAskedElsewhere(email));
    await page.locator("nav.sidebar").waitFor();
    expect(await page.getByRole("dialog").count()).toBe(0);
  });
});

describe("signing in again as the same user", () => {
  it.each([
    { name: "while signed in", endSession: false },
    { name: "after the session ended", endSession: true },
  ])("$name keeps the local data and asks nothing", async ({ endSession }) => {
    const context = await newContext();
    await context.routeWebSocket(/\/sync/, (socket) => socket.close());
    const page = await context.newPage();
    const email = newEmail();
    const { userId, deviceId } = await signInByLink(page, email);
    if (endSession) await page.evaluate((id) => localStorage.setItem("orbalune.account", JSON.stringify({ userId: id, isSignedIn: false })), userId);
    await page.close();
    const seeded = await onDatabase(context, seedEveryTable);

    const again = await context.newPage();
    const verifies = watchVerifies(again);
    await requestLinkWhileSignedIn(again, email);
    await again.goto((await lastLink(email)).link);
    await again.locator("nav.sidebar").waitFor();
    expect(verifies.map((body) => body.deviceId)).toEqual([deviceId]);
    expect(JSON.parse((await storageOf(again))["orbalune.account"]!)).toEqual({ userId, isSignedIn: true });
    await again.close();
    expect(await onDatabase(context)).toEqual(seeded);
  });
});

/** Asks the service for a link as the page would (the signed-in app shows no sign-in form). */
async function requestLinkWhileSignedIn(page: Page, email: string): Promise<void> {
  await page.goto("/today");
  await page.evaluate(async ({ url, email }) => {
    await fetch(`${url}/auth/magic-link`, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify({ email, client: "web" }) });
  }, { url: service.url, email });
}

describe("leaving", () => {
  it("sign-out with unsent changes: send first fails offline, discard signs every tab out and empties every table", async () => {
    const context = await newContext();
    await context.routeWebSocket(/\/sync/, (socket) => socket.close());
    const page = await context.newPage();
    const email = newEmail();
    const { deviceId } = await signInByLink(page, email);
    await page.close();
    expect(await onDatabase(context, [...seedEveryTable, "INSERT INTO outbox (id, batch_id, change) VALUES ('c2', 'b2', '{}')"])).toEqual({ ...everyTable(1), outbox: 2 });

    const settings = await context.newPage();
    await settings.goto("/settings/account");
    // A second tab finds the database held by the first.
    const other = await context.newPage();
    await other.goto("/calendar");
    expect(await visibleText(other, "h1")).toBe("Orbalune is open in another tab");
    await settings.getByRole("button", { name: "Sign out" }).click();
    const dialog = settings.getByRole("dialog");
    expect(await visibleText(settings, "[role=dialog] h2")).toBe("Sign out of this device?");
    expect(await visibleText(settings, "[role=dialog] p")).toBe("2 changes have not been sent yet. Send them first, or discard them and sign out.");
    expect(await dialog.getByRole("button").allInnerTexts()).toEqual(["Cancel", "Discard and sign out", "Send first"]);
    await dialog.getByRole("button", { name: "Send first" }).click();
    expect(await dialog.getByRole("button").allInnerTexts()).toEqual(["Cancel", "Signing out…"]);
    expect(await visibleText(settings, "[role=dialog] p")).toBe("Data on this device will be deleted. Your data stays on your other devices.");
    await eventually(async () =>
      expect(await visibleText(settings, "[role=dialog] p")).toBe("2 changes could not be sent. Check your connection, or discard them."),
    30_000);
    await saveScreenshot(settings, "accounts-send-failed");
    await dialog.getByRole("button", { name: "Discard and sign out" }).click();

    await eventually(async () => expect(await visibleText(settings, "h1")).toBe("Sign in"));
    const storage = await storageOf(settings);
    expect([storage["orbalune.account"], storage["orbalune.deviceId"]]).toEqual([undefined, undefined]);
    await eventually(async () => expect((await devicesOf(email)).find((device) => device.id === deviceId)?.revokedAt).toBeTruthy());
    expect((await context.cookies()).find((entry) => entry.name === "orbalune_session")).toBeUndefined();
    await settings.close();
    await other.getByRole("button", { name: "Try again" }).click();
    expect(await visibleText(other, "h1")).toBe("Sign in");
    await other.close();
    expect(await onDatabase(context)).toEqual(everyTable(0));
  });

  it("with nothing unsent offers only Cancel and Sign out, and Cancel keeps the account", async () => {
    const context = await newContext();
    const page = await context.newPage();
    await signInByLink(page, newEmail());
    await page.goto("/settings/account");
    await page.getByRole("button", { name: "Sign out" }).click();
    const dialog = page.getByRole("dialog");
    expect(await visibleText(page, "[role=dialog] p")).toBe("Data on this device will be deleted. Your data stays on your other devices.");
    expect(await dialog.getByRole("button").allInnerTexts()).toEqual(["Cancel", "Sign out"]);
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    expect(JSON.parse((await storageOf(page))["orbalune.account"]!).isSignedIn).toBe(true);
  });

  it("a device removed on the service wipes itself and shows the notice", async () => {
    const context = await newContext();
    const page = await context.newPage();
    const { deviceId } = await signInByLink(page, newEmail());
    await page.close();
    expect(apartFromSyncState(await onDatabase(context, withoutOutbox))).toEqual(apartFromSyncState({ ...everyTable(1), outbox: 0 }));
    const app = await context.newPage();
    await app.goto("/today");
    await app.locator("nav.sidebar").waitFor();
    await eventually(async () => {
      const connections = (await service.inspect("/connections")) as { deviceId: string; closedAt: number | null }[];
      expect(connections.some((connection) => connection.deviceId === deviceId && connection.closedAt === null)).toBe(true);
    }, 20_000);
    await service.control("/actions/revoke-device", { deviceId });
    expect(await visibleText(app, ".sign-in-notice")).toBe(
      "This device was removed from your account. Its local data was deleted. Sign in to set it up again.",
    );
    expect((await storageOf(app))["orbalune.deviceId"]).toBeUndefined();
    await app.close();
    expect(await onDatabase(context)).toEqual(everyTable(0));
  });

  it("a refused refresh ends the session with its notice and keeps the local data", async () => {
    const context = await newContext();
    const page = await context.newPage();
    const { userId } = await signInByLink(page, newEmail());
    await page.close();
    const seeded = await onDatabase(context, withoutOutbox);
    expect(apartFromSyncState(seeded)).toEqual(apartFromSyncState({ ...everyTable(1), outbox: 0 }));
    await context.clearCookies();
    const app = await context.newPage();
    await app.goto("/today");
    expect(await visibleText(app, ".sign-in-notice")).toBe("Your session ended. Sign in again.");
    const storage = await storageOf(app);
    expect(JSON.parse(storage["orbalune.account"]!)).toEqual({ userId, isSignedIn: false });
    expect(storage["orbalune.deviceId"]).toBeDefined();
    await app.close();
    expect(await onDatabase(context)).toEqual(seeded);
  });
});

describe("a desktop refresh whose new refresh token the secret store refuses", () => {
  /** A desktop session made straight with the service: the refresh token the keychain would hold. */
  async function desktopSession(email: string): Promise<{ userId: string; refreshToken: string }> {
    const post = (path: string, body: unknown) =>
      fetch(`${service.url}${path}`, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) });
    expect((await post("/auth/magic-link", { email, client: "desktop" })).status).toBe(204);
    const { token } = await lastLink(email);
    const verified = await post("/auth/verify", { token, deviceId: crypto.randomUUID(), deviceName: "Test", platform: "desktop" });
    return (await verified.json()) as { userId: string; refreshToken: string };
  }

  it("keeps the new token for this window, shows the storage error, refreshes with it and stores it once the store works", async () => {
    const { userId, refreshToken } = await desktopSession(newEmail());
    const context = await newContext();
    await context.clock.install({ time: Date.now() });
    await context.addInitScript((account) => localStorage.setItem("orbalune.account", account), JSON.stringify({ userId, isSignedIn: true }));
    const page = await context.newPage();
    const rotated: string[] = [];
    page.on("response", async (response) => {
      if (response.url().endsWith("/auth/refresh") && response.ok()) rotated.push(((await response.json()) as { refreshToken: string }).refreshToken);
    });
    await page.goto(refreshPage);
    await page.waitForFunction(() => window.__refresh !== undefined);
    await page.evaluate((token) => {
      window.__refresh!.store.token = token;
      window.__refresh!.store.refusesWrites = true;
    }, refreshToken);

    expect((await page.evaluate(() => window.__refresh!.getAccessToken())).ok).toBe(true);
    expect(await visibleText(page, ".ui-toast-message")).toBe(
      "Could not save your sign-in in the secret store: Couldn't access platform secure storage: the keyring is locked",
    );
    await saveScreenshot(page, "refresh-token-not-saved");
    expect(await page.evaluate(() => window.__refresh!.store.token)).toBe(refreshToken);

    // The access token runs out; the spent token in the store would end the session now.
    await page.clock.fastForward("16:00");
    expect((await page.evaluate(() => window.__refresh!.getAccessToken())).ok).toBe(true);
    expect(await page.evaluate(() => window.__refresh!.account())).toMatchObject({ isSignedIn: true, notice: undefined });
    await eventually(() => expect(rotated).toHaveLength(2));

    await page.evaluate(() => {
      window.__refresh!.store.refusesWrites = false;
    });
    await page.clock.runFor(60_000);
    await eventually(async () => expect(await page.evaluate(() => window.__refresh!.store.token)).toBe(rotated[1]));
  });
});
