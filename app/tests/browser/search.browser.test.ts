// The search palette and the sidebar in the real build, signed in without a reachable service, in
// Berlin on a fixed clock, seeded through the database test page's local write path.
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Event, Note, Task } from "../../src/database/entities";
import { dateTimeToMs } from "../../src/recurrence/dates";
import { newNote } from "../../src/notes/newNote";
import { newEvent, newTask } from "../../src/sync/newEntities";
import { newArea } from "../../src/tasks/areas";
import { eventually, saveScreenshot } from "./appHarness";
import { startOfflineApp, type OfflineApp } from "./offlineApp";
import type { Seed } from "./todaySupport";

const BERLIN = "Europe/Berlin";
const at = (date: string, time: string) => dateTimeToMs(date, time, BERLIN);
const seededAt = at("2026-03-01", "08:00");

let app: OfflineApp;
let context: BrowserContext | undefined;

beforeAll(async () => {
  app = await startOfflineApp();
});

afterAll(async () => {
  await app?.close();
});

afterEach(async () => {
  await context?.close();
  context = undefined;
});

const note = (title: string, fields: Partial<Note> = {}): Note => ({ ...newNote({ title, now: seededAt }), ...fields });
const task = (title: string, fields: Partial<Task> = {}): Task => ({ ...newTask({ title, now: seededAt }), ...fields });
const party = newEvent({ title: "Garden party", timing: { kind: "timed", start: at("2026-03-20", "18:00"), end: at("2026-03-20", "22:00"), timeZone: BERLIN }, now: seededAt });
const moved: Event = { ...party, id: "moved-exception", title: "Garden party moved", seriesId: party.id, recurrenceId: "2026-03-27T17:00:00Z" };
const gardenPlan = note("Garden plan", { isPinned: true });
const untitledPinned = note("", { isPinned: true });

const seeded: Seed = {
  // Areas list by sort key, not by table order.
  areas: [newArea({ name: "Home", color: "green", now: seededAt + 2 }), newArea({ name: "Work", color: "purple", now: seededAt + 1 })],
  notes: [gardenPlan, note("Garden old", { isPinned: true, deletedAt: seededAt }), untitledPinned, note("Recipes")],
  tasks: [task("Water the garden"), task("Garden bench", { deletedAt: seededAt })],
  events: [party, moved],
};

async function openApp(path: string, colorScheme: "light" | "dark" = "light", userAgent?: string): Promise<Page> {
  context = await app.signedInContext({ timezoneId: BERLIN, now: "2026-03-10T09:30:00+01:00", colorScheme, userAgent, seed: seeded });
  const page = await context.newPage();
  await page.goto(path);
  await page.locator("nav.sidebar").waitFor({ timeout: 60_000 });
  return page;
}

const palette = (page: Page) => page.getByRole("dialog", { name: "Search" });
const paletteInput = (page: Page) => page.getByRole("textbox", { name: "Search or run a command" });
const rowTexts = (page: Page) =>
  palette(page).locator(".palette-row").evaluateAll((rows) => rows.map((row) => [row.querySelector(".palette-label")?.textContent, row.querySelector(".palette-hint")?.textContent ?? ""]));
const activeRow = (page: Page) => palette(page).locator('[role="option"][aria-selected="true"] .palette-label').innerText();
const caret = (page: Page) => paletteInput(page).evaluate((input: HTMLInputElement) => input.selectionStart);

async function openPalette(page: Page): Promise<void> {
  await page.keyboard.press("Control+K");
  await paletteInput(page).waitFor();
  await eventually(async () => expect(await paletteInput(page).evaluate((input) => input === document.activeElement)).toBe(true));
}

/** Types the query and waits until the results that need the live lists have come. */
async function search(page: Page, query: string, firstLabel: string): Promise<void> {
  await page.keyboard.type(query);
  await eventually(async () => expect((await rowTexts(page))[0]?.[0]).toBe(firstLabel));
}

const sidebarGroup = (page: Page, heading: string) =>
  page.locator("nav.sidebar .sidebar-group").filter({ has: page.getByRole("heading", { name: heading }) }).locator(".sidebar-row");

describe("the search palette, by keyboard only", () => {
  it("lists the commands, finds items by title, moves and runs the active row, and starts afresh each time", async () => {
    const page = await openApp("/today");
    await openPalette(page);
    await eventually(async () => expect((await rowTexts(page)).length).toBe(13));
    expect((await rowTexts(page)).slice(9)).toEqual([["Theme: Dark", ""], ["Theme: System", ""], ["Go to Work", "Area"], ["Go to Home", "Area"]]);
    expect(await activeRow(page)).toBe("Go to Today");

    // Padded and in capitals; deleted items and the series exception stay out.
    await search(page, " GARDEN ", "Garden plan");
    expect(await rowTexts(page)).toEqual([["Garden plan", "Note"], ["Water the garden", "Task"], ["Garden party", "Event"]]);
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("ArrowDown");
    expect([await activeRow(page), await caret(page)]).toEqual(["Water the garden", 6]);
    for (let press = 0; press < 4; press += 1) await page.keyboard.press("ArrowDown");
    expect(await activeRow(page)).toBe("Garden party");
    for (let press = 0; press < 4; press += 1) await page.keyboard.press("ArrowUp");
    expect([await activeRow(page), await caret(page)]).toEqual(["Garden plan", 6]);
    // Keys an input method is composing with belong to it.
    await paletteInput(page).evaluate((input) => {
      for (const key of ["ArrowDown", "Enter"]) input.dispatchEvent(new KeyboardEvent("keydown", { key, isComposing: true, bubbles: true, cancelable: true }));
    });
    expect([await activeRow(page), await palette(page).count()]).toEqual(["Garden plan", 1]);

    // A task opens in the detail panel of the page that was showing.
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await palette(page).waitFor({ state: "detached" });
    await page.locator("aside.detail-panel").waitFor();
    expect(new URL(page.url()).pathname).toBe("/today");

    // Opened again: an empty query, the first row active.
    await openPalette(page);
    expect([await paletteInput(page).inputValue(), await activeRow(page)]).toEqual(["", "Go to Today"]);
    await search(page, "party", "Garden party");
    await page.keyboard.press("Enter");
    await eventually(() => expect(new URL(page.url()).pathname).toBe("/calendar/week/2026-03-20"));
    await page.locator("aside.detail-panel").waitFor();

    await openPalette(page);
    await search(page, "plan", "Garden plan");
    await page.keyboard.press("Enter");
    await eventually(() => expect(new URL(page.url()).pathname).toBe(`/notes/${gardenPlan.id}`));

    await openPalette(page);
    await search(page, "dark", "Theme: Dark");
    expect(await rowTexts(page)).toEqual([["Theme: Dark", ""]]);
    await page.keyboard.press("Enter");
    await eventually(async () =>
      expect(await page.evaluate(() => [document.documentElement.dataset["theme"], localStorage.getItem("orbalune.theme")])).toEqual(["dark", "dark"]),
    );

    await openPalette(page);
    await page.keyboard.type("nothing like this");
    await palette(page).getByText("No results").waitFor();
    await page.keyboard.press("Enter");
    await page.keyboard.press("Escape");
    await palette(page).waitFor({ state: "detached" });
    expect(new URL(page.url()).pathname).toBe(`/notes/${gardenPlan.id}`);

    // Quick add from the palette replaces it.
    await openPalette(page);
    await search(page, "quick", "Quick add");
    await page.keyboard.press("Enter");
    await page.getByRole("dialog").filter({ hasNot: paletteInput(page) }).waitFor();
    expect(await palette(page).count()).toBe(0);
  });

  it("opens from the sidebar's Search row, whose hint names this keyboard's key, and a hovered row becomes active", async () => {
    const page = await openApp("/today");
    const searchRow = page.locator("nav.sidebar").getByRole("button", { name: /^Search/ });
    expect(await searchRow.locator(".sidebar-hint").innerText()).toBe("Ctrl+K");
    await searchRow.click();
    await paletteInput(page).waitFor();
    await palette(page).locator(".palette-row").nth(2).hover();
    expect(await activeRow(page)).toBe("Go to Calendar");
  });

  it("keeps its field focused when it opens before a closing popover has handed the focus back", async () => {
    const page = await openApp("/today");
    await page.getByRole("button", { name: "New area" }).click();
    const areaName = page.getByRole("textbox", { name: "Area name" });
    await eventually(async () => expect(await areaName.evaluate((field) => field === document.activeElement)).toBe(true));
    // Escape and Control+K in one task: the popover's deferred return of the focus to its button
    // comes after the palette has opened, as it does when the keys arrive ahead of timers.
    const fieldGoneBeforeOpening = await page.evaluate(async () => {
      const press = (target: EventTarget, init: KeyboardEventInit) =>
        target.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }));
      const field = () => document.querySelector('[aria-label="Area name"]');
      press(document.activeElement!, { key: "Escape" });
      // The key's update is committed in a microtask; no timer runs before this task ends.
      for (let i = 0; i < 100 && field() !== null; i++) await Promise.resolve();
      const gone = field() === null;
      press(document.body, { key: "k", ctrlKey: true });
      return gone;
    });
    expect(fieldGoneBeforeOpening).toBe(true);
    await paletteInput(page).waitFor();
    await page.waitForTimeout(100);
    expect(await paletteInput(page).evaluate((input) => input === document.activeElement)).toBe(true);
    await page.keyboard.type("gar");
    await eventually(async () => expect((await rowTexts(page))[0]?.[0]).toBe("Garden plan"));
  });

  it("names Command on a Mac, where Command+K opens it", async () => {
    const page = await openApp("/today", "light", "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Safari/537.36");
    const searchRow = page.locator("nav.sidebar").getByRole("button", { name: /^Search/ });
    expect([await searchRow.locator(".sidebar-hint").innerText(), await searchRow.getAttribute("aria-keyshortcuts")]).toEqual(["⌘K", "Meta+K"]);
    await page.keyboard.press("Meta+K");
    await paletteInput(page).waitFor();
  });
});

describe("the sidebar", () => {
  it("follows the live areas and pinned notes, and highlights the section shown", async () => {
    const page = await openApp("/today");
    expect(await page.locator("nav.sidebar").getAttribute("aria-label")).toBe("Main");
    await eventually(async () => expect(await sidebarGroup(page, "Areas").allInnerTexts()).toEqual(["Work", "Home"]));
    await eventually(async () => expect(await sidebarGroup(page, "Pinned").allInnerTexts()).toEqual(["Garden plan", "Untitled"]));
    expect(await page.locator("nav.sidebar .sidebar-active").allInnerTexts()).toEqual(["Today"]);

    await page.getByRole("button", { name: "New area" }).click();
    await page.getByRole("textbox", { name: "Area name" }).fill("Errands");
    await page.keyboard.press("Enter");
    await page.getByRole("textbox", { name: "Area name" }).waitFor({ state: "detached" });
    await eventually(async () => expect(await sidebarGroup(page, "Areas").allInnerTexts()).toEqual(["Work", "Home", "Errands"]));
    await openPalette(page);
    await search(page, "errands", "Go to Errands");
    await page.keyboard.press("Enter");
    await eventually(async () => expect(await page.locator("nav.sidebar .sidebar-active").allInnerTexts()).toEqual(["Errands"]));

    await sidebarGroup(page, "Pinned").filter({ hasText: "Garden plan" }).click();
    await eventually(() => expect(new URL(page.url()).pathname).toBe(`/notes/${gardenPlan.id}`));
    // The note's own row and the Notes row both hold this page.
    expect(await page.locator("nav.sidebar .sidebar-active").allInnerTexts()).toEqual(["Notes", "Garden plan"]);
    await saveScreenshot(page, "sidebar-note-light");
    await page.getByRole("button", { name: "Unpin note" }).click();
    await eventually(async () => expect(await sidebarGroup(page, "Pinned").allInnerTexts()).toEqual(["Untitled"]));

    await sidebarGroup(page, "Pinned").first().click();
    await eventually(() => expect(new URL(page.url()).pathname).toBe(`/notes/${untitledPinned.id}`));
    await page.getByRole("button", { name: "Move note to Trash" }).click();
    await eventually(async () => expect(await page.getByRole("heading", { name: "Pinned" }).count()).toBe(0));

    await page.locator("nav.sidebar").getByRole("link", { name: "Calendar" }).click();
    await eventually(() => expect(new URL(page.url()).pathname).toBe("/calendar/week/2026-03-10"));
    expect(await page.locator("nav.sidebar .sidebar-active").allInnerTexts()).toEqual(["Calendar"]);
  });
});

describe.each(["light", "dark"] as const)("looks (%s)", (scheme) => {
  it("shows the sidebar and the palette with results", async () => {
    const page = await openApp("/today", scheme);
    await eventually(async () => expect(await sidebarGroup(page, "Pinned").count()).toBe(2));
    await saveScreenshot(page, `sidebar-${scheme}`);
    await page.getByRole("button", { name: "New area" }).click();
    await page.getByRole("textbox", { name: "Area name" }).fill("Errands");
    await saveScreenshot(page, `sidebar-new-area-${scheme}`);
    await page.keyboard.press("Escape");
    await page.getByRole("textbox", { name: "Area name" }).waitFor({ state: "detached" });
    await openPalette(page);
    await search(page, "gar", "Garden plan");
    await page.keyboard.press("ArrowDown");
    await saveScreenshot(page, `palette-${scheme}`);
  });
});
