// The search palette over a heavy user's data: `buildPaletteItems` alone in Node, then each
// keystroke in the real app in Chromium, from the key-down event to the frame that shows the new
// list. Figures go to stdout; bench/README.md keeps the latest ones.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, expect, it } from "vitest";
import { buildPaletteItems } from "../../app/src/search/paletteItems";
import { areaToRow, eventToRow, noteToRow, rowToArea, rowToEvent, rowToNote, rowToTask, taskToRow } from "../../app/src/database/rowMapping";
import { orderAreas } from "../../app/src/tasks/areas";
import { startOfflineApp, type OfflineApp } from "../../app/tests/browser/offlineApp";
import { benchNow, benchZone, lastItemWord, paletteAreas, paletteEvents, paletteNotes, paletteTasks, typedQueries } from "./fixture";

const areas = paletteAreas();
const tasks = paletteTasks();
const notes = paletteNotes();
const events = paletteEvents();

/**
 * The lists as the live queries hand them to the palette: read back from their rows. (Objects made
 * by spreading, as the fixture's are, read several times slower in V8.)
 */
function asRead<T, R>(entities: readonly T[], toRow: (entity: T) => R, fromRow: (row: R) => T | undefined): T[] {
  return entities.flatMap((entity) => fromRow(toRow(entity)) ?? []);
}
const lists = {
  areas: orderAreas(asRead(areas, areaToRow, rowToArea)),
  tasks: asRead(tasks, taskToRow, rowToTask),
  notes: asRead(notes, noteToRow, rowToNote),
  events: asRead(events, eventToRow, rowToEvent),
};

/** Every query the keystrokes of one round pass through: each query typed letter by letter, then erased. */
function keystrokeQueries(): string[] {
  const queries: string[] = [];
  for (const query of typedQueries) {
    for (let length = 1; length <= query.length; length += 1) queries.push(query.slice(0, length));
    for (let length = query.length - 1; length >= 0; length -= 1) queries.push(query.slice(0, length));
  }
  return queries;
}

function quantile(values: readonly number[], q: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
}

const summary = (values: readonly number[]) =>
  `median ${quantile(values, 0.5).toFixed(2)} ms, p95 ${quantile(values, 0.95).toFixed(2)} ms, max ${Math.max(...values).toFixed(2)} ms (${values.length} keystrokes)`;

const noAction = () => {};
const actionsless = { timeZone: benchZone, now: benchNow, go: noAction, select: noAction, openQuickAdd: noAction, setTheme: noAction };
const build = (query: string) => buildPaletteItems({ query, ...lists, ...actionsless });

it("buildPaletteItems alone, for every keystroke's query", () => {
  const queries = keystrokeQueries();
  for (let warmUp = 0; warmUp < 3; warmUp += 1) queries.forEach(build);
  const times: number[] = [];
  for (let round = 0; round < 20; round += 1) {
    for (const query of queries) {
      const began = performance.now();
      build(query);
      times.push(performance.now() - began);
    }
  }
  // After a write the live lists are new arrays, whose titles are prepared again on the next keystroke.
  const afterReload: number[] = [];
  for (let round = 0; round < 20; round += 1) {
    const reloaded = { areas: [...lists.areas], tasks: [...lists.tasks], notes: [...lists.notes], events: [...lists.events] };
    const began = performance.now();
    buildPaletteItems({ ...actionsless, ...reloaded, query: "xylophone" });
    afterReload.push(performance.now() - began);
  }
  const noMatch = queries.filter((query) => query.startsWith("xy"));
  const missTimes = noMatch.map((query) => {
    const began = performance.now();
    build(query);
    return performance.now() - began;
  });
  console.log(
    [
      "[palette bench] buildPaletteItems over 20 areas, 10,000 tasks, 2,000 notes, 1,000 events:",
      `  every keystroke: ${summary(times)}`,
      `  queries that match nothing (every title read): ${summary(missTimes)}`,
      `  the first keystroke after the lists were reloaded (titles prepared again, no match): ${summary(afterReload)}`,
    ].join("\n"),
  );
  expect(build("quarterly review").length).toBeGreaterThan(0);
});

let app: OfflineApp;

beforeAll(async () => {
  // Frames come as soon as they are asked for, so a keystroke's figure is its own work and not the
  // wait for the next 60 Hz tick.
  app = await startOfflineApp({ browserArgs: ["--disable-frame-rate-limit", "--disable-gpu-vsync"] });
});

afterAll(async () => {
  await app?.close();
});

/** Records, for each key-down, the time until the frame after it has been drawn. */
async function watchKeystrokes(page: Page): Promise<void> {
  await page.evaluate(() => {
    const times: number[] = [];
    (window as unknown as { __keyTimes: number[] }).__keyTimes = times;
    window.addEventListener(
      "keydown",
      (event) => {
        const pressed = event.timeStamp;
        requestAnimationFrame(() => {
          // A message posted from the frame's callback arrives once that frame has been painted.
          const channel = new MessageChannel();
          channel.port1.onmessage = () => times.push(performance.now() - pressed);
          channel.port2.postMessage(null);
        });
      },
      true,
    );
  });
}

const recorded = (page: Page) => page.evaluate(() => (window as unknown as { __keyTimes: number[] }).__keyTimes.length);

it("each keystroke in the palette of the real app: key-down to the painted list", async () => {
  const seedBegan = performance.now();
  // The real clock: a page clock set by the test tools would also stand in for \`performance.now\`.
  const context = await app.signedInContext({ timezoneId: benchZone, seed: { areas, tasks, notes, events } });
  console.log(`[palette bench] seeded through the write path in ${Math.round(performance.now() - seedBegan)} ms`);

  const page = await context.newPage();
  await page.goto("/today");
  await page.locator("nav.sidebar").waitFor({ timeout: 120_000 });
  await page.keyboard.press("Control+K");
  const input = page.getByRole("textbox", { name: "Search or run a command" });
  await input.waitFor();
  // The palette reads its lists when it opens; the figures start once every list has come.
  await input.fill(lastItemWord);
  await page.waitForFunction(() => document.querySelectorAll(".palette-row").length === 3, undefined, { timeout: 120_000 });
  await input.fill("");
  await watchKeystrokes(page);

  const queries = keystrokeQueries();
  const rounds = 4;
  let pressed = 0;
  for (let round = 0; round < rounds; round += 1) {
    for (const query of typedQueries) {
      for (const letter of query) {
        await page.keyboard.press(letter === " " ? "Space" : letter);
        pressed += 1;
        await page.waitForFunction((count) => (window as unknown as { __keyTimes: number[] }).__keyTimes.length >= count, pressed, { polling: 5 });
      }
      if (round === 0 && query === typedQueries[0]) {
        expect(await page.locator(".palette-row").count()).toBe(build(query).length);
      }
      for (let erased = 0; erased < query.length; erased += 1) {
        await page.keyboard.press("Backspace");
        pressed += 1;
        await page.waitForFunction((count) => (window as unknown as { __keyTimes: number[] }).__keyTimes.length >= count, pressed, { polling: 5 });
      }
    }
  }
  expect(await recorded(page)).toBe(rounds * queries.length);
  // The floor: a key that changes nothing (Up on the first row), through the same frame and message.
  const idlePresses = 40;
  for (let press = 0; press < idlePresses; press += 1) {
    await page.keyboard.press("ArrowUp");
    pressed += 1;
    await page.waitForFunction((count) => (window as unknown as { __keyTimes: number[] }).__keyTimes.length >= count, pressed, { polling: 5 });
  }
  const all = await page.evaluate(() => (window as unknown as { __keyTimes: number[] }).__keyTimes);
  const times = all.slice(0, rounds * queries.length);
  const idle = all.slice(rounds * queries.length);
  // The first round warms the page up.
  const measured = times.slice(queries.length);
  console.log(
    [
      "[palette bench] Chromium, real app, palette open over 20 areas, 10,000 tasks, 2,000 notes, 1,000 events:",
      `  key-down to painted list: ${summary(measured)}`,
      `  a key that changes nothing, for comparison: ${summary(idle)}`,
    ].join("\n"),
  );
  await context.close();
});
