// The calendar of one device follows another device's change through the dev service, without a reload and
// without losing its scroll position.
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { msToDate } from "../../src/recurrence/dates";
import { eventually, saveScreenshot } from "./appHarness";
import { freePort, serveAppFor, signInByEmailLink, startTestService, type TestService } from "./accountsSupport";
import { area, berlin, event, placeOf, timed } from "./calendarSupport";
import { chromiumFlags } from "./support";

const liveSyncPage = "/tests/browser/liveSync/index.html";
const hourPx = 56;

let service: TestService;
let app: { origin: string; close(): Promise<void> };
let browser: Browser;
const contexts: BrowserContext[] = [];

beforeAll(async () => {
  const port = await freePort();
  app = await serveAppFor(`http://127.0.0.1:${port}`, { liveSync: liveSyncPage });
  service = await startTestService(port, app.origin);
  browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: chromiumFlags });
});

afterAll(async () => {
  for (const context of contexts) await context.close();
  await browser?.close();
  await service?.stop();
  await app?.close();
});

async function signedInPage(email: string): Promise<Page> {
  const context = await browser.newContext({ baseURL: app.origin, locale: "en-US", timezoneId: "Europe/Berlin", viewport: { width: 1400, height: 900 } });
  contexts.push(context);
  const page = await context.newPage();
  await signInByEmailLink(page, service, email);
  return page;
}

describe("a change from another device", () => {
  it("moves the block where it stands, keeping the grid's scroll", async () => {
    const email = `calendar-${Date.now()}@example.com`;
    const today = msToDate(Date.now(), "Europe/Berlin");
    const meeting = event("e-live", "Live meeting", timed(berlin(today, "10:00"), berlin(today, "11:00")), { areaId: "area-home" });

    // The other device writes first, so this one finds an area at its first sync and stays on the calendar.
    const other = await signedInPage(email);
    await other.close();
    const writer = await other.context().newPage();
    await writer.goto(liveSyncPage);
    await eventually(async () => expect(await writer.evaluate(() => window.__liveSyncFailure ?? window.__liveSync?.status())).toBe("idle"), 20_000);
    await writer.evaluate((records) => window.__liveSync!.saveRecords(records), { areas: [area("area-home", "Home", "orange")], events: [meeting] });

    const page = await signedInPage(email);
    await page.goto(`/calendar/week/${today}`);
    await eventually(async () => expect(await placeOf(page, "Live meeting")).toMatchObject({ date: today, top: 10 * hourPx }), 20_000);
    const scroller = page.locator(".time-grid-scroll");
    await scroller.evaluate((element) => (element.scrollTop = 200));

    const moved = { ...meeting, timing: timed(berlin(today, "12:00"), berlin(today, "13:30")), updatedAt: Date.now() };
    await writer.evaluate((records) => window.__liveSync!.saveRecords(records), { events: [moved] });
    await eventually(async () => expect(await placeOf(page, "Live meeting")).toMatchObject({ top: 12 * hourPx, height: 1.5 * hourPx - 1 }), 20_000);
    expect(await scroller.evaluate((element) => element.scrollTop)).toBe(200);
    await saveScreenshot(page, "calendar-after-remote-move");
  });
});
