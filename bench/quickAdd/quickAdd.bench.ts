// Typed-line parse time: realistic lines of 20 to 200 characters (median and p99 per length band),
// and adversarial lines of growing length (the cost must grow linearly; the fastest of five batches of 40
// is taken, as the machine is shared), in Node and in Chromium.
// Figures go to stdout; bench/README.md keeps the latest ones.
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { expect, it } from "vitest";
import { parseQuickAdd } from "../../app/src/quickAdd/parseQuickAdd";
import { launchBrowser } from "../../app/tests/browser/support";
import { seededRandom } from "../../app/tests/support/seededRandom";

const NOW = Date.parse("2026-03-10T09:30:00+01:00");
const ZONE = "Europe/Berlin";

const titles = ["Lunch with Alex", "Call mom", "Pay rent", "Dentist", "Water plants", "Team sync", "Review the quarterly report draft",
  "Pick up the dry cleaning before the shop closes", "Plan the offsite agenda with the leads", "Book flights to Lisbon for the conference"];
const phrases = ["tomorrow", "friday", "next mon", "dec 25", "12/1", "in 2 weeks", "2026-04-01", "12:30pm", "9am", "3-5pm", "9:00-17:30",
  "at noon", "for 1.5h", "for 45 min", "every monday", "every day", "every weekday", "all day", "due", "by", "#work", '#"Home office"', "/t", "/e"];

/** Realistic lines: a title and a few phrases, grown to a target length with more of the same. */
function realisticLines(count: number): string[] {
  const random = seededRandom(2026);
  const lines: string[] = [];
  for (let index = 0; index < count; index += 1) {
    const target = 20 + Math.floor((index / count) * 181);
    let line = random.pick(titles);
    while (line.length < target) line += ` ${random.chance(0.5) ? random.pick(phrases) : random.pick(titles).toLowerCase()}`;
    line = line.slice(0, target).trimEnd();
    if (line.startsWith("/") || line.length < 20) line = `${random.pick(titles)} ${line}`.slice(0, Math.max(20, target));
    lines.push(line);
  }
  return lines;
}

/** Lines that made the written-out ranged-time pattern backtrack, and a grammar soup, at a given length. */
function adversarialLines(length: number): Record<string, string> {
  const random = seededRandom(7); // the same soup at every length, cut shorter
  let soup = "";
  while (soup.length < length) soup += `${random.pick([...phrases, "1", "every", "for", "in", "next", "#", "-", "to", "   "])} `;
  return {
    "an hour, then one blank run": ` 1${" ".repeat(length - 4)}x`,
    "hour-blank pairs": "1   ".repeat(length / 4),
    "repeat and length keywords before blank runs": "every for in next ".concat(" ".repeat(40)).repeat(Math.ceil(length / 58)).slice(0, length),
    "grammar soup": soup.slice(0, length),
  };
}

// Runs in Node and, as source text, inside the page: per line, the mean of a batch of parses.
function timeLines(parse: (text: string) => unknown, lines: string[], batch: number): number[] {
  const perLine: number[] = [];
  for (const line of lines) {
    for (let warm = 0; warm < 3; warm += 1) parse(line);
    const began = performance.now();
    for (let run = 0; run < batch; run += 1) parse(line);
    perLine.push((performance.now() - began) / batch);
  }
  return perLine;
}

function quantile(values: number[], q: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
}

const bands: [number, number][] = [[20, 60], [61, 120], [121, 200]];
const lengths = [2500, 5000, 10_000, 20_000];

interface Figures {
  realistic: { band: string; medianMs: number; p99Ms: number; lines: number }[];
  adversarial: { shape: string; length: number; ms: number }[];
}

function figuresOf(lines: string[], perLine: number[], adversarial: { shape: string; length: number; ms: number }[]): Figures {
  return {
    realistic: bands.map(([low, high]) => {
      const inBand = perLine.filter((_, index) => lines[index]!.length >= low && lines[index]!.length <= high);
      return { band: `${low}–${high} chars`, medianMs: quantile(inBand, 0.5), p99Ms: quantile(inBand, 0.99), lines: inBand.length };
    }),
    adversarial,
  };
}

function report(where: string, figures: Figures): void {
  console.log(`\n${where}`);
  for (const row of figures.realistic) console.log(`  ${row.band}: median ${row.medianMs.toFixed(4)} ms, p99 ${row.p99Ms.toFixed(4)} ms (${row.lines} lines)`);
  for (const row of figures.adversarial) console.log(`  ${row.shape}, ${row.length} chars: ${row.ms.toFixed(3)} ms`);
}

function adversarialInNode(): { shape: string; length: number; ms: number }[] {
  const rows: { shape: string; length: number; ms: number }[] = [];
  for (const length of lengths) {
    for (const [shape, line] of Object.entries(adversarialLines(length))) {
      (globalThis as { gc?: () => void }).gc?.();
      const times = timeLines((text) => parseQuickAdd({ text, now: NOW, timeZone: ZONE }), Array(5).fill(line), 40);
      rows.push({ shape, length, ms: Math.min(...times) });
    }
  }
  return rows;
}

/** Doubling the length must about double the time; 3× allows for this VM's noise. */
function expectLinear(rows: { shape: string; length: number; ms: number }[]): void {
  for (const shape of new Set(rows.map((row) => row.shape))) {
    const at = (length: number) => rows.find((row) => row.shape === shape && row.length === length)!.ms;
    expect(at(20_000) / at(10_000), shape).toBeLessThan(3);
  }
}

const lines = realisticLines(600);

it("in Node", () => {
  (globalThis as { gc?: () => void }).gc?.();
  const perLine = timeLines((text) => parseQuickAdd({ text, now: NOW, timeZone: ZONE }), lines, 200);
  const adversarial = adversarialInNode();
  const literal = /\s(\d{1,2})(?::(\d{2}))?\s*(am|pm)?\s*(?:-|–|to)\s*(\d{1,2})(?::(\d{2}))?\s*(am|pm)\s/i;
  for (const length of [10_000, 20_000]) {
    const line = adversarialLines(length)["an hour, then one blank run"]!;
    const began = performance.now();
    literal.exec(line);
    console.log(`  the written-out ranged-time pattern alone, ${length} chars: ${(performance.now() - began).toFixed(1)} ms`);
  }
  const figures = figuresOf(lines, perLine, adversarial);
  report(`Node ${process.version}`, figures);
  expectLinear(adversarial);
});

it("in Chromium", async () => {
  const outDir = mkdtempSync(join(tmpdir(), "orbalune-quick-add-bench-"));
  const browser = await launchBrowser();
  try {
    await build({
      root: fileURLToPath(new URL("../../app", import.meta.url)),
      configFile: false,
      logLevel: "warn",
      define: { "process.env.NODE_ENV": JSON.stringify("production") },
      build: {
        outDir,
        emptyOutDir: true,
        lib: { entry: fileURLToPath(new URL("../../app/src/quickAdd/parseQuickAdd.ts", import.meta.url)), formats: ["iife"], name: "quickAddParser", fileName: () => "parser.js" },
      },
    });
    const page = await browser.context.newPage();
    await page.addScriptTag({ content: readFileSync(join(outDir, "parser.js"), "utf8") });
    const figures = await page.evaluate(
      ({ lines, adversarial, timeSource, now, zone }) => {
        const timeLinesInPage = new Function(`return (${timeSource})`)() as typeof timeLines;
        const parser = (window as unknown as { quickAddParser: { parseQuickAdd: typeof parseQuickAdd } }).quickAddParser;
        const parse = (text: string) => parser.parseQuickAdd({ text, now, timeZone: zone });
        // Page clocks are coarse, so batches are long enough to be measured.
        const perLine = timeLinesInPage(parse, lines, 400);
        const rows = adversarial.map(({ shape, length, line }) => {
          return { shape, length, ms: Math.min(...timeLinesInPage(parse, Array(5).fill(line), 40)) };
        });
        return { perLine, rows };
      },
      {
        lines,
        adversarial: lengths.flatMap((length) => Object.entries(adversarialLines(length)).map(([shape, line]) => ({ shape, length, line }))),
        timeSource: timeLines.toString(),
        now: NOW,
        zone: ZONE,
      },
    );
    report(`Chromium ${browser.context.browser()?.version() ?? ""}`, figuresOf(lines, figures.perLine, figures.rows));
    expectLinear(figures.rows);
  } finally {
    await browser.close();
    rmSync(outDir, { recursive: true, force: true });
  }
});
