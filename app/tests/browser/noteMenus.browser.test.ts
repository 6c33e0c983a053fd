// The note editor's menus and checklist tasks in Chromium, on the real note page of a signed-in
// device, with a second device of the same user (the live sync test page) reading what reached
// the service and completing a task there.
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { signInByEmailLink, startServiceWorld, type ServiceWorld } from "./accountsSupport";
import { eventually, saveScreenshot } from "./appHarness";

const liveSyncPage = "/tests/browser/liveSync/index.html";
// Two devices sign in, sync and type on a shared, busy machine.
const testTimeoutMs = 180_000;

let world: ServiceWorld;
let browser: Browser;
let writer: { context: BrowserContext; page: Page };
let other: { context: BrowserContext; page: Page };

beforeAll(async () => {
  world = await startServiceWorld({ liveSync: liveSyncPage });
  browser = world.browser;
  const email = `note-menus-${Date.now()}@example.com`;
  writer = await device(email);
  other = await device(email);
  await other.page.goto(liveSyncPage);
  await eventually(async () => expect(await other.page.evaluate(() => window.__liveSyncFailure ?? window.__liveSync?.status())).toBe("idle"), 20_000);
}, testTimeoutMs);

afterAll(async () => {
  await world?.stop();
});

async function device(email: string): Promise<{ context: BrowserContext; page: Page }> {
  const context = await browser.newContext({ baseURL: world.app.origin, locale: "en-US", timezoneId: "Europe/Berlin" });
  const page = await context.newPage();
  await signInByEmailLink(page, world.service, email);
  await page.evaluate(() => localStorage.setItem("orbalune.onboarded", "1"));
  return { context, page };
}

/** What the second device has stored, once synced. */
function otherRows<T>(sql: string, params: (string | number)[] = []): Promise<T[]> {
  return other.page.evaluate(([statement, values]) => window.__liveSync!.query(statement, values), [sql, params] as const) as Promise<T[]>;
}

const body = (page: Page) => page.getByRole("textbox", { name: "Note body" });
const menus = (page: Page) => page.locator(".note-suggest");
const menuItems = (page: Page) => page.locator(".note-suggest-item");
const editorHasFocus = (page: Page) => page.evaluate(() => document.activeElement?.classList.contains("note-editor") === true);

async function newNote(page: Page): Promise<string> {
  await page.goto("/notes");
  await page.getByRole("button", { name: "New note" }).click();
  await eventually(() => expect(new URL(page.url()).pathname).toMatch(/^\/notes\/[0-9a-f-]{36}$/));
  await body(page).click();
  return new URL(page.url()).pathname.split("/")[2]!;
}

describe("the note editor's menus", () => {
  it("mentions by keyboard and by mouse, keeps the caret in the text, and links each target once", async () => {
    const milkId = await other.page.evaluate(() => window.__liveSync!.addTask("Buy milk"));
    await other.page.evaluate(() => window.__liveSync!.addTask("Budget review"));
    const page = writer.page;
    const noteId = await newNote(page);

    await page.keyboard.type("Pay@bu");
    await page.waitForTimeout(300);
    expect(await menus(page).count()).toBe(0);
    await page.keyboard.type(" @bu");
    await eventually(async () => expect(await menuItems(page).allInnerTexts()).toEqual(["Budget review\ntask", "Buy milk\ntask"]), 20_000);
    expect(await menus(page).count()).toBe(1);
    await saveScreenshot(page, "note-mention-menu");

    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await page.keyboard.type("and @buy");
    await eventually(async () => expect(await menuItems(page).allInnerTexts()).toEqual(["Buy milk\ntask"]));
    await menuItems(page).first().click();
    expect(await editorHasFocus(page)).toBe(true);
    await page.keyboard.type("today");
    await eventually(async () => expect(await body(page).innerText()).toBe("Pay@bu @Buy milk and @Buy milk today"));
    expect(await page.locator(".note-editor .note-mention").count()).toBe(2);
    await saveScreenshot(page, "note-mention-in-text");

    const mentionLinks = () =>
      otherRows("SELECT kind FROM links WHERE from_id = ? AND to_id = ? AND deleted_at IS NULL", [noteId, milkId]);
    await eventually(async () => expect(await mentionLinks()).toEqual([{ kind: "mention" }]), 20_000);

    // Escape closes the menu, and so does leaving the page.
    await page.keyboard.type(" @b");
    await menus(page).waitFor();
    await page.keyboard.press("Escape");
    await eventually(async () => expect(await menus(page).count()).toBe(0));
    await page.keyboard.type(" @b");
    await menus(page).waitFor();
    await page.getByRole("link", { name: "Today", exact: true }).click();
    await eventually(() => expect(new URL(page.url()).pathname).toBe("/today"));
    expect(await menus(page).count()).toBe(0);
    expect(await mentionLinks()).toEqual([{ kind: "mention" }]);
  }, testTimeoutMs);

  it("runs slash commands, and shows No results with Enter left to the editor", async () => {
    const page = writer.page;
    await newNote(page);
    await page.keyboard.type("/");
    await eventually(async () => expect(await menuItems(page).count()).toBe(13));
    await saveScreenshot(page, "note-slash-menu-full");
    await page.keyboard.type("tab");
    await eventually(async () => expect(await menuItems(page).allInnerTexts()).toEqual(["Table\n3 x 3"]));
    await saveScreenshot(page, "note-slash-menu-filtered");
    await page.keyboard.press("Enter");
    await eventually(async () => expect(await page.locator(".note-editor table th").count()).toBe(3));
    expect(await page.locator(".note-editor table tr").count()).toBe(3);
    expect(await body(page).innerText()).not.toContain("/tab");
    expect(await editorHasFocus(page)).toBe(true);

    await page.keyboard.press("Control+End");
    await page.keyboard.type("/zzz");
    await page.locator(".note-suggest-empty", { hasText: "No results" }).waitFor();
    await saveScreenshot(page, "note-slash-menu-empty");
    const paragraphs = await page.locator(".note-editor > p").count();
    await page.keyboard.press("Enter");
    await eventually(async () => expect(await page.locator(".note-editor > p").count()).toBe(paragraphs + 1));
    await page.keyboard.type("/h2");
    await eventually(async () => expect(await menuItems(page).allInnerTexts()).toEqual(["Heading 2\n##"]));
    await page.keyboard.press("Tab");
    await page.keyboard.type("Section");
    await eventually(async () => expect(await page.locator(".note-editor h2").innerText()).toBe("Section"));
  }, testTimeoutMs);

  it("converts checklist items three ways, and keeps ticks and tasks in step across devices", async () => {
    const page = writer.page;
    const noteId = await newNote(page);
    await page.keyboard.type("[ ] Passport");
    await page.keyboard.press("Control+Shift+T");
    await page.locator(".note-editor li.is-task-linked").waitFor();
    await page.keyboard.press("Enter");
    await page.keyboard.type("Tickets");
    const tickets = page.locator('.note-editor ul[data-type="taskList"] > li', { hasText: "Tickets" });
    await tickets.hover();
    await tickets.locator(".note-task-convert").click();
    expect(await editorHasFocus(page)).toBe(true);
    await page.keyboard.press("Enter");
    await page.keyboard.type("Visa /conv");
    await eventually(async () => expect(await menuItems(page).allInnerTexts()).toEqual(["Convert item to task\nChecklist item"]));
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    await page.keyboard.type("Adapter");
    await eventually(async () => expect(await page.locator(".note-editor li.is-task-linked").count()).toBe(3));
    expect(await body(page).innerText()).not.toContain("/conv");
    await page.locator(".note-editor li", { hasText: "Adapter" }).hover();
    await saveScreenshot(page, "note-checklist-tasks");

    type TaskRow = { id: string; title: string; done_at: number | null; updated_at: number };
    const tasks = () =>
      otherRows<TaskRow>(
        "SELECT t.id, t.title, t.done_at, t.updated_at FROM links l JOIN tasks t ON t.id = l.to_id WHERE l.from_id = ? AND l.kind = 'attached' ORDER BY t.title",
        [noteId],
      );
    await eventually(async () => expect((await tasks()).map(({ title }) => title)).toEqual(["Passport", "Tickets", "Visa"]), 20_000);

    // A tick here completes the task; the other device completing one ticks the item here.
    await page.locator('.note-editor ul[data-type="taskList"] > li', { hasText: "Passport" }).locator("input[type=checkbox]").click();
    await eventually(async () => expect(typeof (await tasks())[0]!.done_at).toBe("number"), 20_000);
    const ticketsId = (await tasks())[1]!.id;
    expect(await other.page.evaluate((id) => window.__liveSync!.setTaskDone(id, true), ticketsId)).toBe(true);
    await eventually(async () => expect(await tickets.locator("input[type=checkbox]").isChecked()).toBe(true), 20_000);

    // Both directions settle: no task is written again.
    await eventually(async () => expect((await tasks()).map(({ done_at }) => done_at !== null)).toEqual([true, true, false]), 20_000);
    const settled = await tasks();
    await page.waitForTimeout(1500);
    expect(await tasks()).toEqual(settled);
    expect(await page.locator('.note-editor ul[data-type="taskList"] > li input:checked').count()).toBe(2);
  }, testTimeoutMs);
});
