// Quick add in Chromium, signed in against the dev service: the main window's dialog (key "c") and
// the quick-add window's page, with the items they store read back from the context's database.
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { eventually, saveScreenshot, visibleText } from "./appHarness";
import { onDatabase, signInWithLink, startServiceWorld, type ServiceWorld } from "./accountsSupport";

type Scheme = "light" | "dark";

let world: ServiceWorld;
const contexts: BrowserContext[] = [];
let emailCount = 0;

beforeAll(async () => {
  world = await startServiceWorld();
});

afterAll(async () => {
  await world?.stop();
});

afterEach(async () => {
  for (const context of contexts.splice(0)) await context.close();
});

/** A context signed in through the e-mail link, on Tuesday 10 March 2026, 09:30 in Berlin; its page is closed. */
async function signedInContext(colorScheme: Scheme): Promise<BrowserContext> {
  const context = await world.browser.newContext({ baseURL: world.app.origin, locale: "en-US", timezoneId: "Europe/Berlin", colorScheme });
  contexts.push(context);
  await context.clock.install({ time: "2026-03-10T09:30:00+01:00" });
  const page = await context.newPage();
  await signInWithLink(page, world.service, `quick-add-${++emailCount}-${Date.now()}@example.com`);
  // A new user would be sent to the first-area prompt, away from the pages these tests open.
  await page.evaluate(() => localStorage.setItem("orbalune.onboarded", "1"));
  // One tab holds the database; the tests open their own page.
  await page.close();
  return context;
}

async function openToday(context: BrowserContext): Promise<Page> {
  const page = await context.newPage();
  await page.goto("/today");
  await page.locator("nav.sidebar").waitFor();
  return page;
}

const field = (page: Page) => page.getByRole("textbox", { name: "Quick add", exact: true });
const preview = (page: Page) => page.locator(".quick-add-preview");
const dialog = (page: Page) => page.getByRole("dialog", { name: "Quick add" });

async function openDialog(page: Page): Promise<void> {
  await page.locator("body").press("c");
  await dialog(page).waitFor();
  await eventually(async () => expect(await field(page).evaluate((input) => document.activeElement === input)).toBe(true));
}

/** Two keydowns of Enter in one task, so the second arrives while the first save is in flight. */
async function pressEnterTwiceAtOnce(page: Page): Promise<void> {
  await field(page).evaluate((input) => {
    for (let n = 0; n < 2; n += 1) input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
  });
}

async function pressComposingEnter(page: Page): Promise<void> {
  await field(page).evaluate((input) => {
    input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", isComposing: true, bubbles: true, cancelable: true }));
    input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", keyCode: 229, bubbles: true, cancelable: true }));
  });
}

async function storedTitles(context: BrowserContext): Promise<Record<"tasks" | "events" | "notes", string[]>> {
  const page = await context.newPage();
  await page.goto("/tests/browser/harness/index.html");
  await eventually(async () => expect(await page.evaluate(() => window.__harness?.state)).toBe("open"), 20_000);
  const titles = await page.evaluate(async () => {
    const db = window.__harness!.db!;
    const read = async (table: string) => (await db.query(`SELECT title FROM ${table} ORDER BY created_at, title`)).map((row) => String(row["title"]));
    return { tasks: await read("tasks"), events: await read("events"), notes: await read("notes") };
  });
  await page.close();
  return titles;
}

describe.each<Scheme>(["light", "dark"])("the quick-add dialog (%s)", (scheme) => {
  it('opens empty and focused on "c", previews each kind, and creates, selects or opens what it made', async () => {
    const context = await signedInContext(scheme);
    const page = await openToday(context);

    await openDialog(page);
    expect(await field(page).inputValue()).toBe("");
    expect(await field(page).getAttribute("placeholder")).toBe("Lunch with Alex tomorrow 12:30pm");
    expect(await preview(page).innerText()).toBe("");
    // The title is for assistive technology only.
    expect(await dialog(page).getByText("Quick add", { exact: true }).evaluate((title) => title.getBoundingClientRect().width)).toBeLessThanOrEqual(1);
    await saveScreenshot(page, `quick-add-dialog-empty-${scheme}`);

    const previews: [string, string, string][] = [
      ["/n Meeting notes #Work", "Meeting notes  ·  Note · #Work", "note"],
      ["Call mom due tomorrow 9am every day #work", "Call mom  ·  Task · Mar 11 · 9 AM · Repeats · #work", "task"],
      ["Lunch with Alex tomorrow 12:30pm", "Lunch with Alex  ·  Event · Mar 11 · 12:30 PM – 1:30 PM", "event"],
    ];
    for (const [line, shown, kind] of previews) {
      await field(page).fill("");
      await field(page).pressSequentially(line);
      expect(await preview(page).evaluate((element) => element.textContent)).toBe(shown);
      await saveScreenshot(page, `quick-add-dialog-${kind}-${scheme}`);
    }
    // Long titles are cut short on screen, never wrapped.
    await field(page).fill(`${"A very long title that goes on ".repeat(6)}tomorrow`);
    const title = page.locator(".quick-add-preview-title");
    expect(await title.evaluate((element) => element.scrollWidth > element.clientWidth)).toBe(true);
    expect(await preview(page).evaluate((element) => element.getBoundingClientRect().height)).toBeLessThan(24);

    // An event becomes the selection, shown in the detail panel.
    await field(page).fill("Lunch with Alex tomorrow 12:30pm");
    await field(page).press("Enter");
    await dialog(page).waitFor({ state: "detached" });
    await page.getByRole("complementary", { name: "Details" }).waitFor();

    // A blank line and a composing Enter make nothing; the dialog stays open with its text.
    await openDialog(page);
    await field(page).fill("   ");
    await field(page).press("Enter");
    await field(page).fill("Compose a haiku");
    await pressComposingEnter(page);
    await page.waitForTimeout(300);
    expect(await dialog(page).isVisible()).toBe(true);
    expect(await field(page).inputValue()).toBe("Compose a haiku");

    // A double Enter makes one task.
    await field(page).fill("Pay rent by friday");
    await pressEnterTwiceAtOnce(page);
    await dialog(page).waitFor({ state: "detached" });
    await page.getByRole("complementary", { name: "Details" }).waitFor();

    // Escape closes without making anything, and the next opening is empty.
    await openDialog(page);
    await field(page).fill("Never made");
    await page.keyboard.press("Escape");
    await dialog(page).waitFor({ state: "detached" });
    await openDialog(page);
    expect(await field(page).inputValue()).toBe("");

    // A note opens at its page.
    await field(page).fill("/n Meeting notes");
    await field(page).press("Enter");
    await dialog(page).waitFor({ state: "detached" });
    await eventually(() => expect(new URL(page.url()).pathname).toMatch(/^\/notes\/[0-9a-f-]{36}$/));
    const noteId = new URL(page.url()).pathname.split("/")[2];

    await page.close();
    expect(await storedTitles(context)).toEqual({ tasks: ["Pay rent"], events: ["Lunch with Alex"], notes: ["Meeting notes"] });
    expect(noteId).toMatch(/^[0-9a-f]{8}-/);
  });

  it("keeps the line and shows why when the save fails, until the line changes", async () => {
    const context = await signedInContext(scheme);
    await onDatabase(context, ["CREATE TRIGGER refuse_tasks BEFORE INSERT ON tasks BEGIN SELECT RAISE(ABORT, 'disk is full'); END"]);
    const page = await openToday(context);
    await openDialog(page);
    await field(page).fill("Pay rent by friday");
    await field(page).press("Enter");
    const alert = await visibleText(page, ".quick-add [role=alert]");
    expect(alert).toMatch(/^Could not add this item: .*disk is full/);
    expect(await field(page).inputValue()).toBe("Pay rent by friday");
    expect(await dialog(page).isVisible()).toBe(true);
    await saveScreenshot(page, `quick-add-dialog-error-${scheme}`);

    await field(page).press("!");
    await eventually(async () => expect(await page.locator(".quick-add [role=alert]").count()).toBe(0));
    expect(await preview(page).evaluate((element) => element.textContent)).toBe("Pay rent friday!  ·  Task");
    await page.close();
    expect((await storedTitles(context)).tasks).toEqual([]);
  });
});

describe("the quick-add window's page in a browser tab", () => {
  it.each<Scheme>(["light", "dark"])("is a bordered panel with an empty, focused field, emptied again on every focus gain (%s)", async (scheme) => {
    const context = await signedInContext(scheme);
    const page = await context.newPage();
    await page.goto("/window/quick-add");
    const panel = page.locator(".quick-window[role=presentation]");
    await panel.waitFor();
    expect(await page.evaluate(() => document.documentElement.getAttribute("data-window"))).toBe("quick-add");
    const look = await panel.evaluate((element) => {
      const style = getComputedStyle(element);
      return { border: `${style.borderTopWidth} ${style.borderTopStyle}`, radius: style.borderTopLeftRadius, body: getComputedStyle(document.body).backgroundColor };
    });
    expect(look).toEqual({ border: "1px solid", radius: "12px", body: "rgba(0, 0, 0, 0)" });
    await eventually(async () => expect(await field(page).evaluate((input) => document.activeElement === input)).toBe(true));
    await field(page).pressSequentially("Dentist friday 3pm");
    expect(await preview(page).evaluate((element) => element.textContent)).toBe("Dentist  ·  Event · Mar 13 · 3 PM – 4 PM");
    await page.setViewportSize({ width: 640, height: 150 });
    await saveScreenshot(page, `quick-add-window-${scheme}`);

    await field(page).press("Enter");
    // The save has settled once the form is no longer busy (a browser tab cannot hide itself).
    await page.locator(".quick-add[aria-busy=false]").waitFor();
    expect(await page.locator(".quick-add [role=alert]").count()).toBe(0);
    // Gaining the focus again gives a fresh form.
    await eventually(async () => {
      await page.evaluate(() => window.dispatchEvent(new Event("focus")));
      expect(await field(page).inputValue()).toBe("");
    });
    await eventually(async () => expect(await field(page).evaluate((input) => document.activeElement === input)).toBe(true));
    await field(page).fill("Escaped line");
    await page.keyboard.press("Escape");
    await page.close();
    expect((await storedTitles(context)).events).toEqual(["Dentist"]);
  });
});
