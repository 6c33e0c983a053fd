// The scope prompt of repeating events in Chromium, by keyboard, on the browser database: each
// opening starts at "This event", arrows and Enter answer, Escape and a click outside write
// nothing, and a second question answers the first with nothing.
import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { eventually, saveScreenshot } from "./appHarness";
import { startTestPage } from "./support";

const pagePath = "/tests/browser/scopePrompt/index.html";
let testPage: Awaited<ReturnType<typeof startTestPage>>;
let page: Page;

beforeAll(async () => {
  testPage = await startTestPage(pagePath);
});

afterAll(async () => {
  await testPage?.close();
});

afterEach(async () => {
  await page?.context().close();
});

async function openPage(colorScheme: "light" | "dark" = "light"): Promise<Page> {
  const context = await testPage.browser.newContext({ colorScheme, locale: "en-US", viewport: { width: 640, height: 480 } });
  page = await context.newPage();
  await page.goto(`${testPage.origin}${pagePath}`);
  await eventually(async () => {
    const state = await page.evaluate(() => window.__scopePageFailure ?? (window.__scopePage ? "ready" : "loading"));
    if (state !== "ready") throw new Error(state);
  }, 20_000);
  return page;
}

const results = () => page.evaluate(() => window.__scopePage!.results.slice());
const titles = () => page.evaluate(() => window.__scopePage!.titles());
const outboxCount = () => page.evaluate(() => window.__scopePage!.outboxCount());
const dialog = () => page.getByRole("dialog");

async function waitForResults(count: number): Promise<string[]> {
  return eventually(async () => {
    const seen = await results();
    if (seen.length < count) throw new Error(`results ${JSON.stringify(seen)}`);
    return seen;
  });
}

/** The checked option's label and whether the focus is on it. */
async function checkedOption(): Promise<{ label: string; focused: boolean }> {
  return page.evaluate(() => {
    const checked = document.querySelector<HTMLInputElement>('input[name="scope"]:checked')!;
    return { label: checked.parentElement!.textContent!.trim(), focused: document.activeElement === checked };
  });
}

describe("the scope prompt", () => {
  it("opens at \"This event\" each time; an arrow and Enter save that scope; Escape writes nothing", async () => {
    await openPage();
    await page.evaluate(() => window.__scopePage!.editThird("Planning"));
    await dialog().waitFor();
    expect(await dialog().getByRole("heading").innerText()).toBe("Edit repeating event");
    expect(await page.getByRole("radiogroup", { name: "Apply to" }).getByRole("radio").evaluateAll((radios) =>
      radios.map((radio) => [radio.parentElement!.textContent, (radio as HTMLInputElement).name]),
    )).toEqual([
      ["This event", "scope"],
      ["This and following events", "scope"],
      ["All events", "scope"],
    ]);
    expect(await checkedOption()).toEqual({ label: "This event", focused: true });
    expect(await dialog().getByRole("button").allInnerTexts()).toEqual(["Cancel", "Save"]);

    await page.keyboard.press("ArrowDown");
    expect(await checkedOption()).toEqual({ label: "This and following events", focused: true });
    await page.keyboard.press("Enter");
    expect(await waitForResults(1)).toEqual(["saved"]);
    await dialog().waitFor({ state: "detached" });
    expect((await titles()).sort()).toEqual(["Planning", "Stand-up"]);

    const written = await outboxCount();
    await page.evaluate(() => window.__scopePage!.editThird("Ignored"));
    await dialog().waitFor();
    expect(await checkedOption()).toEqual({ label: "This event", focused: true });
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Escape");
    expect(await waitForResults(2)).toEqual(["saved", "cancelled"]);
    await dialog().waitFor({ state: "detached" });

    await page.evaluate(() => window.__scopePage!.editThird("Ignored too"));
    await dialog().waitFor();
    await page.mouse.click(10, 10);
    expect(await waitForResults(3)).toEqual(["saved", "cancelled", "cancelled"]);
    expect(await outboxCount()).toBe(written);
  });

  it("a second question answers the first with nothing; the second still saves", async () => {
    await openPage();
    await page.evaluate(() => window.__scopePage!.editThird("First"));
    await dialog().waitFor();
    await page.evaluate(() => window.__scopePage!.deleteThird());
    expect(await waitForResults(1)).toEqual(["cancelled"]);
    await eventually(async () => expect(await dialog().getByRole("heading").innerText()).toBe("Delete repeating event"));
    expect(await dialog().getByRole("button").allInnerTexts()).toEqual(["Cancel", "Delete"]);
    expect(await checkedOption()).toEqual({ label: "This event", focused: true });
    await page.keyboard.press("Enter");
    expect(await waitForResults(2)).toEqual(["cancelled", "saved"]);
    expect((await titles()).sort()).toEqual(["Stand-up", "Stand-up (cancelled)"]);
  });

  it.each(["light", "dark"] as const)("both prompts in %s appearance (screenshots)", async (scheme) => {
    await openPage(scheme);
    await page.evaluate(() => window.__scopePage!.editThird("Shot"));
    await dialog().waitFor();
    await saveScreenshot(page, `scope-prompt-edit-${scheme}`);
    await page.getByRole("button", { name: "Cancel" }).click();
    await page.evaluate(() => window.__scopePage!.deleteThird());
    await dialog().getByRole("button", { name: "Delete" }).waitFor();
    const danger = await dialog().getByRole("button", { name: "Delete" }).getAttribute("class");
    expect(danger).toContain("ui-button-danger");
    await saveScreenshot(page, `scope-prompt-delete-${scheme}`);
    await page.getByRole("button", { name: "Cancel" }).click();
    expect(await waitForResults(2)).toEqual(["cancelled", "cancelled"]);
  });
});
