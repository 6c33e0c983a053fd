// A long note in Chromium with its text blocks off screen skipped by the browser: the caret, the
// page's find, selection and typing must still reach every block, as when every block is laid out.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { NoteLayout, TypingPlace } from "./noteBench/largeNoteBench";
import { eventually, screenshotDir } from "./appHarness";
import { startTestPage } from "./support";

const pagePath = "/tests/browser/noteBench/largeNote.html";
let testPage: Awaited<ReturnType<typeof startTestPage>>;
let page: Page;

beforeAll(async () => {
  testPage = await startTestPage(pagePath);
  page = await testPage.browser.newPage({ viewport: { width: 1000, height: 700 } });
  await page.goto(`${testPage.origin}${pagePath}`);
  await page.evaluate(async () => (await window.__largeNote).seed(2_000));
});

afterAll(async () => {
  await testPage?.close();
});

const frames = () => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));

async function open(layout: NoteLayout): Promise<void> {
  await page.evaluate(async (chosen) => (await window.__largeNote).open(chosen), layout);
  await frames();
}

/** The editor focuses in a frame callback, which sets its selection again: keys wait for it. */
async function place(where: TypingPlace): Promise<void> {
  await page.evaluate(async (chosen) => (await window.__largeNote).place(chosen), where);
  await frames();
}

/** Where the caret is against the window, the text of its block and what is selected. */
function caret() {
  return page.evaluate(() => {
    const selection = document.getSelection()!;
    const node = selection.focusNode!;
    const block = (node instanceof Element ? node : node.parentElement)!.closest(".note-editor > *")!;
    const focus = document.createRange();
    focus.setStart(node, selection.focusOffset);
    const { top, bottom } = focus.getBoundingClientRect();
    return { top, bottom, height: window.innerHeight, text: block.textContent ?? "", selected: selection.toString() };
  });
}

/** The caret's block comes to hold `text`, with the caret on screen. */
async function expectCaretShown(text: string): Promise<void> {
  await eventually(async () => {
    const at = await caret();
    expect(at.text).toContain(text);
    expect(at.top).toBeGreaterThanOrEqual(0);
    expect(at.bottom).toBeLessThanOrEqual(at.height);
  }, 5_000);
}

describe("a long note's layout", () => {
  it("skips the text blocks off screen", async () => {
    await open("skipping");
    // A skipped block's own box stays; what it holds is what the browser leaves out.
    const shown = await page.evaluate(() => {
      const boldRuns = [...document.querySelectorAll(".note-editor > p > strong")];
      return { runs: boldRuns.length, shown: boldRuns.filter((run) => run.checkVisibility({ contentVisibilityAuto: true })).length, last: boldRuns.at(-1)!.checkVisibility({ contentVisibilityAuto: true }) };
    });
    expect(shown.runs).toBe(2_000);
    expect(shown.last).toBe(true);
    expect(shown.shown).toBeLessThan(100);
    // Lists too: the input method reads the text of every block laid out.
    const items = await page.evaluate(() => {
      const texts = [...document.querySelectorAll(".note-editor > ul > li > p")];
      return { items: texts.length, shown: texts.filter((text) => text.checkVisibility({ contentVisibilityAuto: true })).length };
    });
    expect(items.items).toBe(300);
    expect(items.shown).toBeLessThan(30);
  });

  it("places the blocks on screen as when every block is laid out", async () => {
    const placed: Partial<Record<NoteLayout, string[]>> = {};
    for (const layout of ["whole", "skipping"] as const) {
      await open(layout);
      // A heading, paragraphs and a list, from the top of the window; the screenshots are for a look.
      await page.evaluate(() =>
        [...document.querySelector(".note-editor")!.children].find((block) => block.textContent === "Section 49")!.scrollIntoView(),
      );
      // Skipped blocks are drawn in the frame after they come near the screen.
      await frames();
      placed[layout] = await page.evaluate(() => {
        const blocks = [...document.querySelector(".note-editor")!.children];
        const first = blocks.findIndex((block) => block.textContent === "Section 49");
        const top = blocks[first]!.getBoundingClientRect().top;
        return blocks.slice(first, first + 14).map((block) => {
          const box = block.getBoundingClientRect();
          return `${(box.top - top).toFixed(1)} ${box.height.toFixed(1)} ${block.textContent}`;
        });
      });
      mkdirSync(screenshotDir, { recursive: true });
      writeFileSync(join(screenshotDir, `note-layout-${layout}.png`), await page.screenshot());
    }
    expect(placed.skipping).toEqual(placed.whole);
  });

  it.each<NoteLayout>(["skipping", "whole"])("moves the caret to the note's end, in view (%s)", async (layout) => {
    await open(layout);
    await place("start");
    await page.keyboard.press("Control+End");
    await frames();
    await expectCaretShown("and more text 1999.");
  });

  it.each<NoteLayout>(["skipping", "whole"])("finds text in a block far off screen and types there (%s)", async (layout) => {
    await open(layout);
    await place("start");
    // The page's find, as the browser's find bar searches.
    const found = await page.evaluate(() => (window as unknown as { find(text: string): boolean }).find("more text 1234."));
    expect(found).toBe(true);
    await frames();
    expect((await caret()).selected).toBe("more text 1234.");
    await expectCaretShown("and more text 1234.");

    await page.keyboard.press("ArrowRight");
    await page.keyboard.type(" Found");
    await frames();
    expect((await caret()).text).toContain("and more text 1234. Found");
  });

  it.each<NoteLayout>(["skipping", "whole"])("selects the whole note's text (%s)", async (layout) => {
    await open(layout);
    await place("middle");
    await page.keyboard.press("Control+a");
    const selected = await page.evaluate(() => document.getSelection()!.toString());
    expect(selected.startsWith("Section 0")).toBe(true);
    expect(selected.trimEnd().endsWith("and more text 1999.")).toBe(true);
    expect(selected).toContain("0. Notes about the garden");
  });

  it("holds the caret's block at its own height while its text wraps, shrinks and is rewrapped", async () => {
    await open("skipping");
    await place("middle");
    await page.keyboard.press("End");
    // Whether the block is held, whether its text overflows it, and the space under its last line.
    const fit = () =>
      page.evaluate(() => {
        const node = document.getSelection()!.focusNode!;
        const block = (node instanceof Element ? node : node.parentElement)!.closest(".note-editor > *") as HTMLElement;
        const text = document.createRange();
        text.selectNodeContents(block);
        const lastLine = Math.max(...[...text.getClientRects()].map((rect) => rect.bottom));
        const lineHeight = parseFloat(getComputedStyle(block).lineHeight);
        return {
          held: block.classList.contains("note-held-block") && getComputedStyle(block).contain.includes("size"),
          overflow: block.scrollHeight - block.clientHeight,
          spareLines: Math.floor((block.getBoundingClientRect().bottom - lastLine) / lineHeight),
          lines: Math.round(block.getBoundingClientRect().height / lineHeight),
        };
      });
    const expectFitted = async (lines: (count: number) => boolean) =>
      eventually(async () => {
        await frames();
        const now = await fit();
        expect(now.held).toBe(true);
        expect(now.overflow).toBeLessThanOrEqual(1);
        expect(now.spareLines).toBe(0);
        expect(lines(now.lines)).toBe(true);
        return now.lines;
      }, 5_000);

    const before = await expectFitted(() => true);
    await page.keyboard.type(" and then a good deal more text, enough to carry this paragraph onto further lines".repeat(2));
    const grown = await expectFitted((lines) => lines > before);
    for (let key = 0; key < 166; key += 1) await page.keyboard.press("Backspace");
    await expectFitted((lines) => lines === before);
    await page.keyboard.type(" and then a good deal more text, enough to carry this paragraph onto further lines".repeat(2));
    await expectFitted((lines) => lines === grown);
    // A narrower window wraps the same text onto more lines.
    await page.setViewportSize({ width: 600, height: 700 });
    try {
      await expectFitted((lines) => lines > grown);
    } finally {
      await page.setViewportSize({ width: 1000, height: 700 });
    }
  });

  it.each<NoteLayout>(["skipping", "whole"])("types in blocks made just before, without waiting for a frame (%s)", async (layout) => {
    // A short note, as the new notes this was seen in; last, since it replaces the long one.
    await page.evaluate(async () => (await window.__largeNote).seed(3));
    await open(layout);
    await place("end");
    await page.keyboard.press("Control+End");
    const typed: string[] = [];
    for (let round = 0; round < 10; round += 1) {
      await page.keyboard.press("Enter");
      await page.keyboard.type("/h2");
      await page.keyboard.press("Tab");
      await page.keyboard.type(`Part ${round}`);
      await page.keyboard.press("Enter");
      await page.keyboard.type(`Words ${round}`);
      typed.push(
        await page.evaluate(() => {
          const node = document.getSelection()!.focusNode!;
          const block = (node instanceof Element ? node : node.parentElement)!.closest(".note-editor > *")!;
          return [block.previousElementSibling!, block].map((each) => `${each.tagName} ${each.textContent}`).join(", ");
        }),
      );
    }
    expect(typed).toEqual([...Array(10).keys()].map((round) => `H2 Part ${round}, P Words ${round}`));
  });
});
