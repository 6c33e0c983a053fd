// Notes in Chromium, signed in against the dev service: the list, a new note's title and body,
// their storage and snippet, a missing note, a hostile paste and a note that cannot be opened.
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { onDatabasePage, signInByEmailLink, startServiceWorld, type ServiceWorld } from "./accountsSupport";
import { eventually, saveScreenshot } from "./appHarness";

type Scheme = "light" | "dark";

let world: ServiceWorld;
const contexts: BrowserContext[] = [];
let emailCount = 0;
// Each test signs in, builds notes and reopens pages on a shared, busy machine.
const testTimeoutMs = 180_000;

beforeAll(async () => {
  world = await startServiceWorld();
});

afterAll(async () => {
  await world?.stop();
});

afterEach(async () => {
  for (const context of contexts.splice(0)) await context.close();
});

/** A device signed in as a new user, or as `email` when given (a further device of that user). */
async function signedInContext(colorScheme: Scheme, email = `notes-${++emailCount}-${Date.now()}@example.com`): Promise<BrowserContext> {
  const context = await world.browser.newContext({ baseURL: world.app.origin, locale: "en-US", timezoneId: "Europe/Berlin", colorScheme });
  contexts.push(context);
  const page = await context.newPage();
  await signInByEmailLink(page, world.service, email);
  await page.evaluate(() => localStorage.setItem("orbalune.onboarded", "1"));
  await page.close();
  return context;
}

async function openPage(context: BrowserContext, path: string): Promise<Page> {
  const page = await context.newPage();
  await page.goto(path);
  await page.locator("nav.sidebar").waitFor();
  return page;
}

/** Runs SQL on the context's database from a page of its own, which holds the database meanwhile. */
function onNotesDatabase<T>(context: BrowserContext, sql: string, params: (string | number)[] = []): Promise<T> {
  return onDatabasePage(context, (page) =>
    page.evaluate(async ([statement, values]) => window.__harness!.db!.query(statement, values), [sql, params] as const),
  ) as Promise<T>;
}

const title = (page: Page) => page.getByRole("textbox", { name: "Note title" });
const body = (page: Page) => page.getByRole("textbox", { name: "Note body" });
const rows = (page: Page) => page.getByRole("list").locator(".notes-row");

describe.each<Scheme>(["light", "dark"])("notes (%s)", (scheme) => {
  it("creates a note, saves its title once after typing stops and its body, and lists it with a snippet", async () => {
    const context = await signedInContext(scheme);
    let page = await openPage(context, "/notes");
    await page.getByText("Select a note or create one.").waitFor();
    await saveScreenshot(page, `notes-empty-${scheme}`);

    await page.getByRole("button", { name: "New note" }).click();
    await eventually(() => expect(new URL(page.url()).pathname).toMatch(/^\/notes\/[0-9a-f-]{36}$/));
    const noteId = new URL(page.url()).pathname.split("/")[2]!;
    await eventually(async () => expect(await title(page).evaluate((input) => document.activeElement === input)).toBe(true));
    expect(await title(page).getAttribute("placeholder")).toBe("Untitled");
    expect(await rows(page).first().innerText()).toBe("Untitled");
    // The browser has no note windows.
    expect(await page.getByRole("button", { name: "Open in new window" }).count()).toBe(0);

    await title(page).pressSequentially("Trip plan", { delay: 30 });
    await body(page).click();
    await page.keyboard.type("Packing list");
    await page.keyboard.press("Enter");
    await page.keyboard.type("## Day one");
    await page.keyboard.press("Enter");
    await page.keyboard.type("[ ] passport");
    await eventually(async () => expect(await rows(page).first().innerText()).toBe("Trip plan\nPacking list"));
    await saveScreenshot(page, `notes-note-${scheme}`);

    // Leaving the page flushes whatever is still pending; the text is read back after a reopen.
    await page.close();
    const stored = await onNotesDatabase<{ title: string; body_text: string }[]>(context, "SELECT title, body_text FROM notes WHERE id = ?", [noteId]);
    expect(stored[0]).toEqual({ title: "Trip plan", body_text: "Packing list\nDay one\npassport" });

    page = await openPage(context, `/notes/${noteId}`);
    await body(page).waitFor();
    expect(await title(page).inputValue()).toBe("Trip plan");
    // The editor can be on the page a moment before the stored document is drawn into it.
    await eventually(async () => expect(await page.locator(".note-editor h2").innerText()).toBe("Day one"));
    expect(await page.locator('.note-editor ul[data-type="taskList"] li').count()).toBe(1);
    await eventually(async () => expect(await rows(page).first().innerText()).toBe("Trip plan\nPacking list"));

    await page.getByRole("button", { name: "Pin note" }).click();
    await page.getByRole("button", { name: "Unpin note" }).waitFor();
    await page.getByRole("button", { name: "Move note to Trash" }).click();
    await eventually(() => expect(new URL(page.url()).pathname).toBe("/notes"));
    await page.getByText("Select a note or create one.").waitFor();
    expect(await rows(page).count()).toBe(0);

    await page.goto(`/notes/${noteId}`);
    await page.getByText("This note does not exist.").waitFor();
    await saveScreenshot(page, `notes-missing-${scheme}`);
  }, testTimeoutMs);
});

describe("notes, hostile input", () => {
  it("keeps scripts, handlers and script links out of a paste", async () => {
    const context = await signedInContext("light");
    const page = await openPage(context, "/notes");
    await page.getByRole("button", { name: "New note" }).click();
    await body(page).click();
    await page.evaluate(() => {
      (window as unknown as { pwned: number }).pwned = 0;
      const data = new DataTransfer();
      data.setData(
        "text/html",
        '<p>safe <a href="javascript:window.pwned=1">bad</a> <a href="https://example.com">good</a></p>' +
          '<img src="x" onerror="window.pwned=1"><script>window.pwned=1</script><p style="color:red" onclick="window.pwned=1">styled</p>',
      );
      data.setData("text/plain", "fallback");
      const editor = document.querySelector(".note-editor")!;
      editor.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await page.locator(".note-editor").getByText("styled").waitFor();
    await page.waitForTimeout(300);
    expect(await page.evaluate(() => (window as unknown as { pwned: number }).pwned)).toBe(0);
    const html = await page.locator(".note-editor").innerHTML();
    expect(html).not.toMatch(/javascript:|onerror|onclick|<script/i);
    // Styles are judged on the document: the page itself styles the caret's block while typing.
    const documentHtml = await page.evaluate(() => (document.querySelector(".note-editor") as unknown as { editor: { getHTML(): string } }).editor.getHTML());
    expect(documentHtml).not.toMatch(/javascript:|onerror|onclick|style=|<script/i);
    expect(documentHtml).toContain("styled");
    expect(await page.locator('.note-editor a[href="https://example.com"]').count()).toBe(1);
    expect(await page.locator(".note-editor a").count()).toBe(1);
    await saveScreenshot(page, "notes-paste-light");
  }, testTimeoutMs);

  it('offers "Try again" for a note whose stored update is corrupt, and opens it once repaired', async () => {
    const context = await signedInContext("dark");
    const page = await openPage(context, "/notes");
    await page.getByRole("button", { name: "New note" }).click();
    await body(page).click();
    await page.keyboard.type("kept");
    await eventually(async () => expect(await rows(page).first().innerText()).toBe("Untitled\nkept"));
    const noteId = new URL(page.url()).pathname.split("/")[2]!;
    await page.close();

    const updates = await onNotesDatabase<{ n: number }[]>(context, "SELECT count(*) AS n FROM note_updates WHERE note_id = ?", [noteId]);
    expect(updates[0]!.n).toBeGreaterThan(0);
    await onNotesDatabase(context, "INSERT INTO note_updates (note_id, data, created_at) VALUES (?, X'FFFFFFFF', 0)", [noteId]);
    const broken = await openPage(context, `/notes/${noteId}`);
    await broken.getByText("This note could not be opened.").waitFor();
    await saveScreenshot(broken, "notes-open-failed-dark");
    // Trying again reads the stored updates afresh, which are still unreadable.
    await broken.getByRole("button", { name: "Try again" }).click();
    await broken.getByText("This note could not be opened.").waitFor();
    await broken.close();

    await onNotesDatabase(context, "DELETE FROM note_updates WHERE note_id = ? AND created_at = 0", [noteId]);
    const page2 = await openPage(context, `/notes/${noteId}`);
    await page2.locator(".note-editor").getByText("kept").waitFor();
  }, testTimeoutMs);
});

describe("notes on two devices", () => {
  it("shows what each device types on the other while both have the note open", async () => {
    const email = `notes-live-${Date.now()}@example.com`;
    const first = await openPage(await signedInContext("light", email), "/notes");
    const second = await signedInContext("dark", email);
    await first.getByRole("button", { name: "New note" }).click();
    await eventually(() => expect(new URL(first.url()).pathname).toMatch(/^\/notes\/[0-9a-f-]{36}$/));
    const noteId = new URL(first.url()).pathname.split("/")[2]!;
    await body(first).click();
    await first.keyboard.type("Shared list");

    const other = await openPage(second, `/notes/${noteId}`);
    const blocks = (page: Page) => page.locator(".note-editor > *").allTextContents();
    await eventually(async () => expect(await blocks(other)).toEqual(["Shared list"]), 30_000);
    await body(other).click();
    await other.keyboard.press("Control+End");
    await other.keyboard.type(", milk");
    await eventually(async () => expect(await blocks(first)).toEqual(["Shared list, milk"]), 30_000);

    // Both typing at once, the first in a new line and the other where it stopped: each keeps its
    // own words and gets the other's.
    await first.keyboard.press("Control+End");
    await first.keyboard.press("Enter");
    await Promise.all([first.keyboard.type("eggs", { delay: 40 }), other.keyboard.type(", bread", { delay: 40 })]);
    for (const page of [first, other]) {
      await eventually(async () => expect(await blocks(page)).toEqual(["Shared list, milk, bread", "eggs"]), 30_000);
    }
    await eventually(async () => expect(await rows(other).first().innerText()).toBe("Untitled\nShared list, milk, bread"), 30_000);
    await saveScreenshot(first, "notes-two-devices-first-light");
    await saveScreenshot(other, "notes-two-devices-second-dark");
  }, testTimeoutMs);
});
