// Usage sharing in Chromium with the telemetry settings pointed at the dev service's recorder:
// nothing leaves while sharing is off, and what leaves once it is on carries no user data.
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { eventually, saveScreenshot } from "./appHarness";
import { freePort, serveAppFor, signInByEmailLink, startTestService, type TestService } from "./accountsSupport";
import { chromiumFlags, userLikeAgent } from "./support";

interface RecordedRequest {
  method: string;
  url: string;
  headers: Record<string, unknown>;
  body: string;
}

const planted = {
  email: "planted.person@example.com",
  noteTitle: "Plantednotetitle Zanzibar",
  noteBody: "Plantednotebody quokka whispers",
  recordId: "0190aaaa-bbbb-7ccc-8ddd-eeeeffff0001",
  otherRecordId: "0190aaaa-bbbb-7ccc-8ddd-eeeeffff0002",
  errorMessage: "Plantederror message with secrets",
};

const projectKey = "0123456789abcdef0123456789abcdef";
const release = `orbalune-desktop@0.1.0+${"a".repeat(40)}`;

function telemetrySettings(serviceUrl: string, withCrashReports: boolean): Record<string, string> {
  const host = new URL(serviceUrl).host;
  return {
    VITE_ORBALUNE_ANALYTICS_HOST: `${serviceUrl}/analytics`,
    VITE_ORBALUNE_ANALYTICS_KEY: `phc_${"A1b2".repeat(11)}`,
    VITE_ORBALUNE_BROWSER_CRASH_REPORT_ADDRESS: withCrashReports ? `http://${projectKey}@${host}/ingest/42` : "",
    VITE_ORBALUNE_CRASH_REPORT_RELEASE: release,
  };
}

let browser: Browser;
/** The analytics client drops events from a browser that names itself headless, as users' never do. */
let userAgent: string;
beforeAll(async () => {
  browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: chromiumFlags });
  userAgent = await userLikeAgent(browser);
});
afterAll(async () => {
  await browser?.close();
});

async function startSetup(withCrashReports: boolean) {
  const port = await freePort();
  const serviceUrl = `http://127.0.0.1:${port}`;
  const app = await serveAppFor(serviceUrl, {}, telemetrySettings(serviceUrl, withCrashReports));
  const service = await startTestService(port, app.origin);
  return { app, service, serviceUrl };
}

/** A context whose first page load already has sharing off, and a log of every request it makes. */
async function newContext(origin: string, sharing: "on" | "off"): Promise<{ context: BrowserContext; requests: string[] }> {
  const context = await browser.newContext({ baseURL: origin, locale: "en-US", userAgent });
  if (sharing === "off") {
    await context.addInitScript(() => {
      if (localStorage.getItem("test.started") !== null) return;
      localStorage.setItem("test.started", "1");
      localStorage.setItem("orbalune.shareUsage", "off");
    });
  }
  // A user's browser is not driven by automation either.
  await context.addInitScript(() => Object.defineProperty(Navigator.prototype, "webdriver", { get: () => false }));
  const requests: string[] = [];
  context.on("request", (request) => void requests.push(request.url()));
  return { context, requests };
}

/** Moves inside the running page, as a link would, so the page's telemetry state carries on. */
async function navigateInPage(page: Page, path: string): Promise<void> {
  await page.evaluate((target) => {
    history.pushState(history.state, "", target);
    dispatchEvent(new PopStateEvent("popstate", { state: history.state }));
  }, path);
  await page.waitForURL(`**${path}`);
}

/** Shows user words on the page the way a note page does: in its title and its text. */
async function showPlantedNote(page: Page): Promise<void> {
  await page.evaluate(({ noteTitle, noteBody }) => {
    document.title = noteTitle;
    const body = document.createElement("p");
    body.textContent = noteBody;
    document.querySelector("main, #root")?.append(body);
  }, planted);
}

async function throwAndReject(page: Page): Promise<void> {
  await page.evaluate((message) => {
    setTimeout(() => {
      const missing = undefined as unknown as { title: string };
      try {
        missing.title.toString();
      } catch (error) {
        (error as Error).message = message;
        throw error;
      }
    });
    void Promise.reject(new RangeError(message));
    void Promise.reject(message);
  }, planted.errorMessage);
}

const recorded = async (service: TestService) => (await service.inspect("/recorder/requests")) as RecordedRequest[];
const isEnvelope = (request: RecordedRequest) => request.url.startsWith("/ingest/");
const isAnalytics = (request: RecordedRequest) => request.url.startsWith("/analytics/");
const settle = (page: Page) => page.waitForTimeout(1500);

function expectNoPlantedText(requests: RecordedRequest[]): void {
  const everything = JSON.stringify(requests);
  for (const text of Object.values(planted)) expect(everything).not.toContain(text);
}

/** The events of every analytics request; a decoded form body is the recorder's last line. */
function analyticsEvents(requests: RecordedRequest[]): { event: string; properties: Record<string, unknown> }[] {
  return requests.filter(isAnalytics).flatMap((request) => {
    const parsed = JSON.parse(request.body.split("\n").at(-1)!) as unknown;
    const list = Array.isArray(parsed) ? parsed : ((parsed as { batch?: unknown[] }).batch ?? [parsed]);
    return list as { event: string; properties: Record<string, unknown> }[];
  });
}

describe("usage sharing in the browser", () => {
  it("off from the first load sends nothing anywhere; on, one scrubbed error and one page view per route template", async () => {
    const { app, service, serviceUrl } = await startSetup(true);
    try {
      const { context, requests } = await newContext(app.origin, "off");
      const page = await context.newPage();
      await signInByEmailLink(page, service, planted.email);
      await page.evaluate(() => localStorage.setItem("orbalune.onboarded", "1"));
      await page.goto(`/notes/${planted.recordId}`);
      await page.locator("nav.sidebar").waitFor();
      await showPlantedNote(page);
      await throwAndReject(page);
      await settle(page);
      expect(await recorded(service)).toEqual([]);
      const elsewhere = requests.filter((url) => !url.startsWith(app.origin) && !url.startsWith(serviceUrl));
      expect(elsewhere).toEqual([]);
      expect(requests.filter((url) => url.startsWith(`${serviceUrl}/ingest/`) || url.startsWith(`${serviceUrl}/analytics/`))).toEqual([]);

      await navigateInPage(page, "/settings/account");
      const box = page.getByRole("checkbox", { name: "Share anonymous usage and error reports" });
      expect(await box.getAttribute("aria-checked")).toBe("false");
      await box.click();
      expect(await box.getAttribute("aria-checked")).toBe("true");
      expect(await page.evaluate(() => localStorage.getItem("orbalune.shareUsage"))).toBeNull();
      await saveScreenshot(page, "telemetry-share-usage-row");

      await navigateInPage(page, `/notes/${planted.recordId}`);
      await showPlantedNote(page);
      await navigateInPage(page, `/notes/${planted.otherRecordId}`);
      await throwAndReject(page);
      const all = await eventually(async () => {
        const seen = await recorded(service);
        expect(seen.filter(isEnvelope).length).toBeGreaterThanOrEqual(3);
        // Two notes opened and one page view; waiting for fewer races the rest under load.
        expect(analyticsEvents(seen).length).toBeGreaterThanOrEqual(3);
        return seen;
      });
      await settle(page);
      const final = await recorded(service);
      expect(final.length).toBe(all.length);

      const envelopes = final.filter(isEnvelope);
      const errors = envelopes.map((request) => {
        const [, , item] = request.body.split("\n");
        return JSON.parse(item!) as { exception?: { values: { type: string; value?: string; stacktrace?: { frames: unknown[] } }[] }; release?: string; request?: unknown };
      });
      // Each report is a request of its own, so they may arrive in any order.
      expect(errors.map((error) => error.exception?.values.map(({ type }) => type)).sort()).toEqual([["NonError"], ["RangeError"], ["TypeError"]]);
      for (const error of errors) {
        expect(error.release).toBe(release);
        expect(error.request).toBeUndefined();
        for (const value of error.exception!.values) expect(value.value).toBeUndefined();
      }
      const thrown = errors.find((error) => error.exception?.values[0]?.type === "TypeError");
      expect(thrown!.exception!.values[0]!.stacktrace!.frames.length).toBeGreaterThan(0);
      expect(envelopes.every((request) => request.url.startsWith("/ingest/api/42/envelope/"))).toBe(true);

      // Opening each note is a usage event of its own; page views come once per route template.
      const events = analyticsEvents(final);
      expect(new Set(events.filter(({ event }) => event !== "$pageview").map(({ event }) => event))).toEqual(new Set(["note_opened"]));
      const pageViews = events.filter(({ event }) => event === "$pageview");
      expect(pageViews.length).toBe(1);
      expect(pageViews[0]!.properties["$pathname"]).toBe("/notes/$noteId");
      expect(pageViews[0]!.properties["$current_url"]).toBe(`${app.origin}/notes/$noteId`);
      expectNoPlantedText(final);
      await context.close();
    } finally {
      await service.stop();
      await app.close();
    }
  });

  it("a build without the browser crash-report address sends usage events but no crash report", async () => {
    const { app, service } = await startSetup(false);
    try {
      const { context } = await newContext(app.origin, "on");
      const page = await context.newPage();
      await signInByEmailLink(page, service, planted.email);
      await page.evaluate(() => localStorage.setItem("orbalune.onboarded", "1"));
      await throwAndReject(page);
      const events = await eventually(async () => {
        const seen = analyticsEvents(await recorded(service)).map(({ event }) => event);
        expect(seen).toContain("signed_in");
        return seen;
      });
      await settle(page);
      const final = await recorded(service);
      expect(final.filter(isEnvelope)).toEqual([]);
      expect(events).toContain("$pageview");
      expectNoPlantedText(final);
      await context.close();
    } finally {
      await service.stop();
      await app.close();
    }
  });
});
