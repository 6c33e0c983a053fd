import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { eventually } from "./appHarness";
import { startTestPage } from "./support";

const kitPath = "/tests/browser/kit/index.html";
let testPage: Awaited<ReturnType<typeof startTestPage>>;
let page: Page;

beforeAll(async () => {
  testPage = await startTestPage(kitPath);
});

afterAll(async () => {
  await testPage?.close();
});

async function openKit(): Promise<Page> {
  const context = await testPage.browser.newContext();
  await context.clock.install({ time: "2026-03-10T09:00:00Z" });
  page = await context.newPage();
  await page.goto(`${testPage.origin}${kitPath}`);
  await page.getByRole("checkbox").waitFor();
  return page;
}

/** Stops the page's clock from running on by itself, so only `runFor` moves it. */
async function pauseClock(): Promise<void> {
  const now = await page.evaluate(() => Date.now());
  await page.clock.pauseAt(now + 1000);
}

afterEach(async () => {
  await page?.context().close();
});

const log = (): Promise<string[]> => page.evaluate(() => window.__kit.log.splice(0));

describe("global shortcuts with real key events", () => {
  it("leave letters typed in a text field alone, but Control+K and Escape work there", async () => {
    await openKit();
    await page.getByLabel("Text field").click();
    await page.keyboard.type("gtc");
    await page.keyboard.press("Control+k");
    await page.keyboard.press("Escape");
    expect(await log()).toEqual(["palette", "clear-selection"]);
    expect(await page.getByLabel("Text field").inputValue()).toBe("gtc");
    await page.locator("body").click({ position: { x: 600, y: 500 } });
    await page.keyboard.press("Shift+G");
    await page.keyboard.press("u");
    await page.keyboard.press("c");
    expect(await log()).toEqual(["navigate /upcoming", "quick-add"]);
  });

  it("forget the g prefix once 1200 ms have passed", async () => {
    await openKit();
    await pauseClock();
    await page.keyboard.press("g");
    await page.clock.runFor(1201);
    await page.keyboard.press("t");
    await page.keyboard.press("g");
    await page.clock.runFor(1100);
    await page.keyboard.press("n");
    expect(await log()).toEqual(["navigate /notes"]);
  });
});

describe("controls", () => {
  it("checkbox toggles without reaching the row around it; segments are radios", async () => {
    await openKit();
    const checkbox = page.getByRole("checkbox", { name: "Done" });
    await checkbox.click();
    expect(await checkbox.getAttribute("aria-checked")).toBe("true");
    expect(await checkbox.locator("svg").count()).toBe(1);
    expect(await log()).toEqual(["checked true"]);
    const group = page.getByRole("radiogroup", { name: "View" });
    await group.getByRole("radio", { name: "Day" }).click();
    expect(await group.getByRole("radio", { checked: true }).innerText()).toBe("Day");
  });

  it("icon button is named by its label and shows it as a tooltip", async () => {
    await openKit();
    const button = page.getByRole("button", { name: "New task" });
    expect(await button.getAttribute("type")).toBe("button");
    await button.hover();
    expect(await page.getByText("New task", { exact: true }).isVisible()).toBe(true);
    expect(await button.locator("svg").getAttribute("aria-hidden")).toBe("true");
  });

  it("menu opens from its named trigger, shows shortcuts and closes on a choice", async () => {
    await openKit();
    await page.getByRole("button", { name: "More" }).click();
    const menu = page.getByRole("menu");
    await menu.waitFor();
    expect(await menu.getByRole("menuitem").allInnerTexts()).toEqual(["Rename\nR", "Delete"]);
    expect(await menu.locator(".ui-menu-item-danger").innerText()).toBe("Delete");
    await menu.getByRole("menuitem", { name: "Delete" }).click();
    await menu.waitFor({ state: "detached" });
    expect(await log()).toEqual(["delete"]);
  });

  it("dialog is named by its title, has no description reference without one, and asks to close on Escape and on the overlay", async () => {
    await openKit();
    for (const close of [() => page.keyboard.press("Escape"), () => page.mouse.click(5, 5)]) {
      await page.getByRole("button", { name: "Open dialog" }).click();
      const dialog = page.getByRole("dialog", { name: "Delete area" });
      await dialog.waitFor();
      expect(await dialog.getAttribute("aria-describedby")).toBeNull();
      expect(await dialog.locator(".ui-dialog-footer").innerText()).toBe("Confirm");
      await close();
      await dialog.waitFor({ state: "detached" });
    }
    // The dialog takes its Escape, so the window's key handler leaves the selection alone.
    expect(await log()).toEqual(["dialog false", "dialog false"]);
  });

  it("toasts leave after 5000 ms, or at once through their action", async () => {
    await openKit();
    await pauseClock();
    const toasts = page.locator(".ui-toast");
    await page.getByRole("button", { name: "Show toast" }).click();
    expect(await page.getByRole("status").locator(".ui-toast-message").innerText()).toBe("Task deleted");
    await page.clock.runFor(4999);
    expect(await toasts.count()).toBe(1);
    await page.clock.runFor(1);
    await eventually(async () => expect(await toasts.count()).toBe(0));
    await page.getByRole("button", { name: "Show toast" }).click();
    await page.getByRole("button", { name: "Undo" }).click();
    await eventually(async () => expect(await toasts.count()).toBe(0));
    expect(await log()).toEqual(["undo"]);
  });
});
