// The note editor in Chromium: typing in a 1 MB note with 1,000 checklist items (half linked) and
// every extension, and the mention search of one keystroke over 10,000 notes, tasks and events.
import { afterAll, beforeAll, expect, it } from "vitest";
import { startTestPage } from "../../app/tests/browser/support";

const pagePath = "/tests/browser/noteBench/index.html";
let testPage: Awaited<ReturnType<typeof startTestPage>>;

beforeAll(async () => {
  testPage = await startTestPage(pagePath, { isProduction: true });
});

afterAll(async () => {
  await testPage?.close();
});

const sorted = (values: number[]) => [...values].sort((a, b) => a - b);
const at = (values: number[], share: number) => sorted(values)[Math.min(values.length - 1, Math.floor(values.length * share))]!;
const figures = (values: number[]) =>
  `median ${at(values, 0.5).toFixed(2)} ms, p95 ${at(values, 0.95).toFixed(2)} ms, max ${Math.max(...values).toFixed(2)} ms`;

it("typing in a 1 MB note with 1,000 checklist items", async () => {
  const context = await testPage.browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  await page.goto(`${testPage.origin}${pagePath}`);
  const times = { with: [] as number[], without: [] as number[] };
  // Interleaved, so the two share whatever else the machine is doing.
  for (let round = 0; round < 4; round += 1) {
    for (const withMenus of [true, false]) {
      const began = Date.now();
      const characters = await page.evaluate((menus) => window.__noteBench.mountNote(menus), withMenus);
      expect(characters).toBeGreaterThan(1_000_000);
      if (round === 0) console.log(`[notes bench] note of ${characters.toLocaleString("en-US")} characters built in ${Date.now() - began} ms`);
      await page.evaluate(() => window.__noteBench.type(30));
      times[withMenus ? "with" : "without"].push(...(await page.evaluate(() => window.__noteBench.type(100))));
    }
  }
  console.log(`[notes bench] keystroke until laid out, every extension: ${figures(times.with)} (400 keys)`);
  console.log(`[notes bench] keystroke until laid out, without the menus and checklist tasks: ${figures(times.without)} (400 keys)`);
  await context.close();
});

it("one mention keystroke's search over 10,000 rows a table", async () => {
  const context = await testPage.browser.newContext();
  const page = await context.newPage();
  await page.goto(`${testPage.origin}${pagePath}`);
  await page.evaluate(() => window.__noteBench.openDatabase());
  await page.evaluate(() => window.__noteBench.seed(10_000));
  const typed = ["i", "it", "ite", "item", "item ", "item 9", "item 99", "item 999", "item 9999"];
  const absent = ["zq", "zqx", "zqxw", "50%", "a_b"];
  await page.evaluate((queries) => window.__noteBench.search(queries), [...typed, ...absent]);
  for (const [name, queries] of [["matching", typed], ["matching nothing", absent]] as const) {
    const runs: number[] = [];
    for (let round = 0; round < 10; round += 1) {
      const results = await page.evaluate((list) => window.__noteBench.search(list), [...queries]);
      runs.push(...results.map(({ ms }) => ms));
    }
    console.log(`[notes bench] mention search, ${name}: ${figures(runs)} (${runs.length} searches)`);
  }
  await context.close();
});
