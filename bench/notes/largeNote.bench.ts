// The 1 MB note in Chromium through the note channel and the real NoteEditor: opening it until its
// last block is on screen, split by step, and typing at its start, middle and end, from keydown to
// the document's update. Figures go to stdout; bench/README.md keeps the latest ones.
import { afterAll, beforeAll, expect, it } from "vitest";
import { startTestPage } from "../../app/tests/browser/support";
import type { NoteLayout, OpeningTimes, TypingPlace } from "../../app/tests/browser/noteBench/largeNoteBench";

const pagePath = "/tests/browser/noteBench/largeNote.html";
let testPage: Awaited<ReturnType<typeof startTestPage>>;

beforeAll(async () => {
  testPage = await startTestPage(pagePath, { isProduction: true });
});

afterAll(async () => {
  await testPage?.close();
});

const at = (values: number[], share: number) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * share))]!;
};
const figures = (values: number[]) =>
  `median ${at(values, 0.5).toFixed(1)} ms, p95 ${at(values, 0.95).toFixed(1)} ms, max ${Math.max(...values).toFixed(1)} ms (${values.length})`;

const openings = 7;
const keysPerRound = 40;
const rounds = 3;

it("opening and typing in the 1 MB note", async () => {
  const context = await testPage.browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  await page.goto(`${testPage.origin}${pagePath}`);
  const bytes = await page.evaluate(async () => (await window.__largeNote).seed());
  console.log(`[notes bench] stored update of ${(bytes / 1e6).toFixed(2)} MB`);

  // The layouts in one run, interleaved, so the figures share whatever else the machine is doing:
  // "whole" lays out every block, as the editor did before blocks off screen were skipped, and
  // "unheld" skips them but lays out the caret's block with the others, as before it was held.
  const layouts: NoteLayout[] = ["skipping", "unheld", "whole"];
  // The first opening also loads the code paths once; it is reported apart. "styled" is the
  // program's layout with a style element added on opening, as the editor did before its rules
  // came with the notes' styles.
  const openingKinds: Record<string, { layout: NoteLayout; styleElement: boolean }> = {
    skipping: { layout: "skipping", styleElement: false },
    styled: { layout: "skipping", styleElement: true },
    unheld: { layout: "unheld", styleElement: false },
    whole: { layout: "whole", styleElement: false },
  };
  const times: Record<string, OpeningTimes[]> = Object.fromEntries(Object.keys(openingKinds).map((name) => [name, []]));
  for (let run = 0; run <= openings; run += 1) {
    for (const [name, chosen] of Object.entries(openingKinds)) {
      times[name]!.push(await page.evaluate(async ({ layout, styleElement }) => (await window.__largeNote).open(layout, { styleElement }), chosen));
    }
  }
  for (const name of Object.keys(openingKinds)) {
    const [first, ...timed] = times[name]!;
    console.log(`[notes bench] ${name}: first opening: ${JSON.stringify(first, (_, value: unknown) => (typeof value === "number" ? Math.round(value) : value))}`);
    for (const step of Object.keys(first!) as (keyof OpeningTimes)[]) {
      console.log(`[notes bench] ${name}: opening, ${step}: ${figures(timed.map((time) => time[step]))}`);
    }
  }

  const typed = Object.fromEntries(
    layouts.map((layout) => [layout, { start: { update: [], frame: [] }, middle: { update: [], frame: [] }, end: { update: [], frame: [] } }]),
  ) as Record<NoteLayout, Record<TypingPlace, { update: number[]; frame: number[] }>>;
  // Rounds interleave the layouts and the three places, so they share whatever else the machine is doing.
  for (let round = 0; round < rounds; round += 1) {
    for (const layout of layouts) {
      await page.evaluate(async (chosen) => (await window.__largeNote).open(chosen), layout);
      const shown = await page.evaluate(() => {
        const blocks = document.querySelector(".note-editor")?.children;
        const last = blocks?.[blocks.length - 1]?.getBoundingClientRect();
        return { bottom: last?.bottom, height: window.innerHeight, scrolled: window.scrollY };
      });
      if (round === 0) console.log(`[notes bench] ${layout}: last block after opening: ${JSON.stringify(shown)}`);
      expect(shown.bottom).toBeGreaterThan(0);
      expect(shown.bottom).toBeLessThanOrEqual(shown.height + 1);
      for (const where of ["start", "middle", "end"] as const) {
        await page.evaluate(async (place) => (await window.__largeNote).place(place), where);
        // Each key waits for the one before to reach the document, so a slow key never queues the next.
        for (let key = 0; key < keysPerRound; key += 1) {
          await page.keyboard.press(key % 8 === 7 ? "Space" : "KeyX");
          await page.waitForFunction(async (count) => (await window.__largeNote).keysTimed() > count, key, { timeout: 60_000 });
          await page.waitForTimeout(100);
        }
        const taken = await page.evaluate(async () => (await window.__largeNote).takeTypingTimes());
        // The first keys of the first round warm the editor up.
        const kept = round === 0 ? 10 : 0;
        typed[layout][where].update.push(...taken.update.slice(kept));
        typed[layout][where].frame.push(...taken.frame.slice(kept));
      }
    }
  }
  for (const layout of layouts) {
    for (const where of ["start", "middle", "end"] as const) {
      const { update, frame } = typed[layout][where];
      expect(update.length).toBe(rounds * keysPerRound - 10);
      console.log(`[notes bench] ${layout}: typing at the ${where}, keydown to document update: ${figures(update)}`);
      console.log(`[notes bench] ${layout}: typing at the ${where}, keydown to the next frame: ${figures(frame)}`);
    }
  }
  await context.close();
});
