// The event form against a second device through the dev service: a title edit saved for "All
// events" from a form opened before another device changed the location keeps that location.
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { eventually } from "./appHarness";
import { signInByEmailLink, startServiceWorld, type ServiceWorld, type TestService } from "./accountsSupport";

let world: ServiceWorld;
let service: TestService;
let browser: Browser;
let origin: string;

beforeAll(async () => {
  world = await startServiceWorld();
  ({ service, browser } = world);
  origin = world.app.origin;
});

afterAll(async () => {
  await world?.stop();
});

async function deviceOnToday(email: string): Promise<Page> {
  const context = await browser.newContext({ baseURL: origin, locale: "en-US", timezoneId: "Europe/Berlin", viewport: { width: 1280, height: 800 } });
  await context.addInitScript(() => localStorage.setItem("orbalune.onboarded", "1"));
  const page = await context.newPage();
  await signInByEmailLink(page, service, email);
  await page.goto("/today");
  await page.locator(".today-list").waitFor({ timeout: 60_000 });
  return page;
}

const panel = (page: Page) => page.getByRole("complementary", { name: "Details" });
const block = (page: Page, title: string) => page.locator(".today-timetable .grid-block", { hasText: title }).first();

async function saveForAllEvents(page: Page): Promise<void> {
  await panel(page).getByRole("button", { name: "Save" }).click();
  const scope = page.getByRole("dialog", { name: "Edit repeating event" });
  await scope.getByRole("radio", { name: "All events" }).check();
  await scope.getByRole("button", { name: "Save" }).click();
  await panel(page).waitFor({ state: "detached" });
}

describe("the event form with a second device", () => {
  it("keeps the other device's newer location when an older form saves a title for all events", async () => {
    const email = `details-${Date.now()}@example.com`;
    const first = await deviceOnToday(email);
    await first.locator("body").press("c");
    const quickAdd = first.getByRole("textbox", { name: "Quick add", exact: true });
    await quickAdd.fill("Retro today 11pm every day");
    await quickAdd.press("Enter");
    // Quick add opens what it made: this form captures the occurrence as it is now.
    await panel(first).waitFor();
    expect(await panel(first).getByRole("textbox", { name: "Title" }).inputValue()).toBe("Retro");

    const second = await deviceOnToday(email);
    await eventually(async () => expect(await block(second, "Retro").count()).toBe(1), 30_000);
    await block(second, "Retro").click();
    await panel(second).getByRole("textbox", { name: "Title" }).fill("Retro, moved");
    await panel(second).getByLabel("Location", { exact: true }).fill("Room 4");
    await saveForAllEvents(second);

    await eventually(async () => expect(await block(first, "Retro, moved").count()).toBe(1), 30_000);
    await panel(first).getByRole("textbox", { name: "Title" }).fill("Retrospective");
    await saveForAllEvents(first);

    for (const page of [first, second]) {
      await eventually(async () => expect(await block(page, "Retrospective").count()).toBe(1), 30_000);
      await block(page, "Retrospective").click();
      expect(await panel(page).getByLabel("Location", { exact: true }).inputValue()).toBe("Room 4");
    }
    await first.context().close();
    await second.context().close();
  });
});
