import { rmSync } from "node:fs";
import { chromium, type Browser, type Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { eventually, saveScreenshot } from "./appHarness";
import { buildHarness, chromiumFlags, serve } from "./support";

const rowsPath = "/tests/browser/rows/index.html";
let outDir: string;
let server: Awaited<ReturnType<typeof serve>>;
let browser: Browser;
let page: Page;

beforeAll(async () => {
  outDir = await buildHarness(rowsPath);
  server = await serve(outDir);
  browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: chromiumFlags });
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
  if (outDir) rmSync(outDir, { recursive: true, force: true });
});

afterEach(async () => {
  await page?.context().close();
});

async function openRows(colorScheme: "light" | "dark" = "light"): Promise<Page> {
  const context = await browser.newContext({ timezoneId: "America/Los_Angeles", locale: "en-US", colorScheme });
  page = await context.newPage();
  await page.goto(`${server.origin}${rowsPath}`);
  await page.getByRole("textbox", { name: "Add a task for today" }).waitFor();
  return page;
}

const log = (): Promise<string[]> => page.evaluate(() => window.__rows.log.splice(0));
const addRow = () => page.getByRole("textbox", { name: "Add a task for today" });

/** Types text as an input method would: the Enter that ends the composition is not a submit. */
async function composeAndEnter(target: string, committed: string): Promise<void> {
  await page.evaluate(
    ({ selector, text }) => {
      const input = document.querySelector<HTMLInputElement>(selector)!;
      input.focus();
      input.dispatchEvent(new CompositionEvent("compositionstart", { bubbles: true }));
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      setter.call(input, text);
      input.dispatchEvent(new InputEvent("input", { bubbles: true, isComposing: true, data: text }));
      input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true, isComposing: true, keyCode: 229 }));
      input.dispatchEvent(new CompositionEvent("compositionend", { bubbles: true, data: text }));
    },
    { selector: target, text: committed },
  );
}

describe("the add row", () => {
  it("ignores blanks, passes text untrimmed, and clears only once the add succeeded", async () => {
    await openRows();
    await addRow().fill("   ");
    await addRow().press("Enter");
    expect(await log()).toEqual([]);
    expect(await addRow().inputValue()).toBe("   ");

    await addRow().fill("  Buy milk ");
    await addRow().press("Enter");
    await eventually(async () => expect(await addRow().inputValue()).toBe(""));
    expect(await log()).toEqual([`add "  Buy milk "`]);

    await page.evaluate(() => (window.__rows.addAnswer = "reject"));
    await addRow().fill("Call the bank");
    await addRow().press("Enter");
    expect(await log()).toEqual([`add "Call the bank"`]);
    await page.waitForTimeout(100);
    expect(await addRow().inputValue()).toBe("Call the bank");

    await page.evaluate(() => (window.__rows.addAnswer = "slow"));
    await addRow().press("Enter");
    await addRow().press("Enter");
    await eventually(async () => expect(await addRow().inputValue()).toBe(""));
    expect(await log()).toEqual([`add "Call the bank"`]);

    await composeAndEnter(".add-row", "日本");
    await page.waitForTimeout(50);
    expect(await log()).toEqual([]);
    expect(await addRow().inputValue()).toBe("日本");
  });
});

describe("the new-area form", () => {
  const name = () => page.getByRole("textbox", { name: "Area name" });
  const submit = () => page.getByRole("button", { name: "Create area" });

  it("offers the colours in order with purple chosen, submits trimmed once, and never clears itself", async () => {
    await openRows();
    const swatches = page.getByRole("radiogroup", { name: "Color" }).getByRole("radio");
    expect(await swatches.evaluateAll((all) => all.map((swatch) => `${swatch.getAttribute("aria-label")}:${swatch.getAttribute("aria-checked")}`))).toEqual([
      "purple:true", "blue:false", "orange:false", "red:false", "green:false", "teal:false", "pink:false", "indigo:false",
    ]);
    expect(await submit().isDisabled()).toBe(true);
    await name().fill("   ");
    await name().press("Enter");
    expect(await submit().isDisabled()).toBe(true);
    expect(await log()).toEqual([]);

    // Keyboard only: Tab to the chosen swatch, an arrow to the next colour.
    await name().fill("  Home  ");
    await page.keyboard.press("Tab");
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("ArrowRight");
    expect(await page.getByRole("radio", { name: "orange" }).getAttribute("aria-checked")).toBe("true");
    await page.getByRole("radio", { name: "teal" }).click();
    await name().press("Enter");
    await name().press("Enter");
    await page.waitForTimeout(400);
    expect(await log()).toEqual([`area "Home" teal`]);
    expect(await name().inputValue()).toBe("  Home  ");

    await composeAndEnter(".new-area-form input", "仕事");
    await page.waitForTimeout(50);
    expect(await log()).toEqual([]);
    await saveScreenshot(page, "new-area-form");
  });
});

describe("item rows", () => {
  it("show dates in the page zone and due times in the due's zone, mark overdue and done rows, and open by click or Enter but not by the checkbox", async () => {
    await openRows();
    const rows = page.locator(".list-group").first().locator(".item-row");
    expect(await rows.evaluateAll((all) => all.map((row) => [row.className, row.querySelector(".item-row-title")!.textContent, row.querySelector(".item-row-meta")!.className, row.querySelector(".item-row-meta")!.textContent]))).toEqual([
      ["item-row", "Overdue, due at a time", "item-row-meta item-row-overdue", "Mar 9 9:30 PM"],
      ["item-row item-row-done", "Done long ago", "item-row-meta", "Mar 1"],
      ["item-row item-row-selected", "Selected, due today", "item-row-meta", "Mar 10"],
      // 00:30 UTC on 10 March: 09:30 in Tokyo, and 10 March in Berlin, so not overdue.
      ["item-row", "<b>Due in Tokyo</b>", "item-row-meta", "Mar 10 9:30 AM"],
    ]);
    expect(await page.locator(".list-group").nth(1).locator(".item-row-meta").innerText()).toBe("9:30 PM");
    expect(await page.locator(".list-group-count").allInnerTexts()).toEqual(["4", "1", "2", "0"]);

    await page.getByRole("checkbox", { name: "Complete Done long ago" }).click();
    expect(await log()).toEqual(["toggle done"]);
    await rows.nth(2).click();
    await rows.nth(0).focus();
    await page.keyboard.press("Enter");
    expect(await log()).toEqual(["open selected", "open overdue"]);

    const events = page.locator(".list-group").nth(2).locator(".item-row");
    expect(await events.evaluateAll((all) => all.map((row) => [row.className, row.querySelector(".item-row-time")!.textContent, row.querySelectorAll("svg").length, getComputedStyle(row.querySelector(".item-row-dot")!).backgroundColor]))).toEqual([
      ["item-row", "9:30 AM", 1, "rgb(52, 199, 89)"],
      ["item-row item-row-selected", "", 0, "rgb(0, 122, 255)"],
    ]);
    await events.first().click();
    expect(await log()).toEqual(["open event"]);
    await saveScreenshot(page, "rows-light");
  });

  it("look right in the dark", async () => {
    await openRows("dark");
    await saveScreenshot(page, "rows-dark");
  });
});

describe("the timeline actions hook", () => {
  it("keeps its callbacks across renders while save, events and zone stay, and makes new ones for new events", async () => {
    await openRows();
    const same = await page.evaluate(async () => {
      const rows = window.__rows;
      const before = rows.actionsSeen.at(-1)!;
      rows.rerender();
      await new Promise((done) => setTimeout(done, 50));
      const after = rows.actionsSeen.at(-1)!;
      rows.replaceEvents();
      await new Promise((done) => setTimeout(done, 50));
      const replaced = rows.actionsSeen.at(-1)!;
      return {
        renders: rows.actionsSeen.length >= 3,
        kept: before === after && before.onChange === after.onChange,
        replaced: replaced !== after,
      };
    });
    expect(same).toEqual({ renders: true, kept: true, replaced: true });
  });
});
