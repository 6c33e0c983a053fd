// The time grid alone in Chromium with scripted callbacks: real pointer events, pointer capture and hit testing,
// which jsdom lacks. The whole application's calendar is tested in calendar.browser.test.ts.
import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { eventually } from "./appHarness";
import { startTestPage } from "./support";
import type { ItemSpec } from "./timeGrid/timeGrid";

const gridPath = "/tests/browser/timeGrid/index.html";
const hour = 3_600_000;
const minute = 60_000;
// Berlin in March before the change: UTC+1.
const at = (date: string, time: string): number => Date.parse(`${date}T${time}:00+01:00`);

let testPage: Awaited<ReturnType<typeof startTestPage>>;
let page: Page;

beforeAll(async () => {
  testPage = await startTestPage(gridPath);
});

afterAll(async () => {
  await testPage?.close();
});

afterEach(async () => {
  await page?.context().close();
});

const week = ["2026-03-09", "2026-03-10", "2026-03-11", "2026-03-12", "2026-03-13", "2026-03-14", "2026-03-15"];

async function openGrid(items: ItemSpec[], dates = week): Promise<Page> {
  const context = await testPage.browser.newContext({ timezoneId: "Europe/Berlin", viewport: { width: 1200, height: 800 } });
  await context.clock.install({ time: "2026-03-10T09:30:00+01:00" });
  page = await context.newPage();
  await page.goto(`${testPage.origin}${gridPath}?dates=${dates.join(",")}`);
  await page.evaluate((specs) => window.__grid.setItems(specs), items);
  if (items.length > 0) await page.locator(".grid-block").first().waitFor();
  return page;
}

const log = (): Promise<string[]> => page.evaluate(() => window.__grid.log.splice(0));
const answer = (index: number, value: boolean | "reject"): Promise<void> =>
  page.evaluate(([at, to]) => window.__grid.pending[at as number]!.answer(to as boolean | "reject"), [index, value] as const);
const setItems = (items: ItemSpec[]): Promise<void> => page.evaluate((specs) => window.__grid.setItems(specs), items);
const block = (key: string) => page.locator(`[data-item-key="${key}"]`);

async function boxOf(selector: string) {
  const box = await page.locator(selector).first().boundingBox();
  if (box === null) throw new Error(`${selector} is not shown`);
  return box;
}

/** Top of a block relative to its column, in px. */
async function topInColumn(key: string): Promise<{ date: string | null; top: number }> {
  return block(key).evaluate((element) => {
    const column = element.closest("[data-drop-date]")!;
    return { date: column.getAttribute("data-drop-date"), top: element.getBoundingClientRect().top - column.getBoundingClientRect().top };
  });
}

/** Press, travel in several steps, release: the real mouse, as a user drags. */
async function drag(from: { x: number; y: number }, to: { x: number; y: number }, steps = 8): Promise<void> {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps });
  await page.mouse.up();
}

async function pressPointOf(key: string, dy = 10) {
  const box = (await block(key).boundingBox())!;
  return { x: box.x + box.width / 2, y: box.y + dy };
}

const standup: ItemSpec = { key: "standup", title: "Standup", start: at("2026-03-10", "10:00"), end: at("2026-03-10", "11:00") };
const review: ItemSpec = { key: "review", title: "Review", start: at("2026-03-11", "10:00"), end: at("2026-03-11", "11:00") };
/** More all-day items than the row above the hours shows at once. */
const allDayOnTuesday: ItemSpec[] = Array.from({ length: 60 }, (_, index) => ({
  key: `all-day-${index}`,
  title: `All day ${index}`,
  start: at("2026-03-10", "00:00"),
  end: at("2026-03-11", "00:00"),
  isAllDay: true,
}));

describe("pressing", () => {
  it("a press and release within 4 px opens; the checkbox only toggles; Enter opens", async () => {
    const task: ItemSpec = { key: "task|1", kind: "task", title: "Call", start: at("2026-03-12", "10:00"), end: at("2026-03-12", "11:00") };
    await openGrid([standup, task]);
    const point = await pressPointOf("standup");
    await drag(point, { x: point.x + 2, y: point.y + 3 }, 3);
    expect(await log()).toEqual(["open standup"]);
    await page.getByRole("checkbox", { name: "Complete Call" }).click();
    expect(await log()).toEqual(["toggle task|1"]);
    await block("standup").focus();
    await page.keyboard.press("Enter");
    expect(await log()).toEqual(["open standup"]);
    expect(await page.locator(".grid-draft").count()).toBe(0);
    expect(await page.evaluate(() => window.__grid.pending.length)).toBe(0);
  });
});

describe("reloading", () => {
  it("a reload with new objects redraws what changed, and a press acts on the latest item", async () => {
    await openGrid([standup, review]);
    await setItems([
      { ...standup, title: "Daily standup", isRecurring: true, isDone: true },
      { ...review, end: review.end + hour },
    ]);
    await eventually(async () => expect(await block("standup").locator(".grid-block-title").innerText()).toBe("Daily standup"));
    expect(await block("standup").getAttribute("class")).toContain("grid-block-recurring");
    expect(await block("standup").getAttribute("class")).toContain("grid-block-done");
    expect(await block("review").locator(".grid-block-time").innerText()).toBe("10 AM \u2013 12 PM");
    const point = await pressPointOf("review");
    await drag(point, { x: point.x, y: point.y + 56 });
    expect(await log()).toEqual([`change review ${at("2026-03-11", "11:00")} ${at("2026-03-11", "13:00")}`]);
  });
});

describe("moving and resizing", () => {
  it("a move keeps its preview while the save is pending and after true, until new items arrive", async () => {
    await openGrid([standup]);
    const point = await pressPointOf("standup");
    await drag(point, { x: point.x, y: point.y + 30 });
    expect(await log()).toEqual([`change standup ${at("2026-03-10", "10:30")} ${at("2026-03-10", "11:30")}`]);
    expect(await topInColumn("standup")).toEqual({ date: "2026-03-10", top: 10.5 * 56 });
    expect(await block("standup").getAttribute("class")).toContain("grid-block-dragging");
    await answer(0, true);
    await page.waitForTimeout(50);
    expect((await topInColumn("standup")).top).toBe(10.5 * 56);
    await setItems([{ ...standup, start: at("2026-03-10", "10:30"), end: at("2026-03-10", "11:30") }]);
    await eventually(async () => expect(await block("standup").getAttribute("class")).not.toContain("grid-block-dragging"));
    expect((await topInColumn("standup")).top).toBe(10.5 * 56);
  });

  it("false or a failed save puts the block back at its stored place", async () => {
    await openGrid([standup]);
    for (const [index, outcome] of [[0, false], [1, "reject"]] as const) {
      const point = await pressPointOf("standup");
      await drag(point, { x: point.x, y: point.y + 56 });
      expect((await topInColumn("standup")).top).toBe(11 * 56);
      await answer(index, outcome);
      await eventually(async () => expect((await topInColumn("standup")).top).toBe(10 * 56));
      expect(await block("standup").getAttribute("class")).not.toContain("grid-block-dragging");
    }
    expect(await log()).toHaveLength(2);
  });

  it("new items drop every preview, late answers never bring one back, and two saves may be pending at once", async () => {
    await openGrid([standup, review]);
    const first = await pressPointOf("standup");
    await drag(first, { x: first.x, y: first.y + 56 });
    const second = await pressPointOf("review");
    await drag(second, { x: second.x, y: second.y + 112 });
    expect((await topInColumn("standup")).top).toBe(11 * 56);
    expect((await topInColumn("review")).top).toBe(12 * 56);
    await answer(1, false);
    await eventually(async () => expect((await topInColumn("review")).top).toBe(10 * 56));
    expect((await topInColumn("standup")).top).toBe(11 * 56);
    // A live reload arrives before the first answer: the block shows the stored place, and stays there.
    await setItems([standup, review]);
    await eventually(async () => expect((await topInColumn("standup")).top).toBe(10 * 56));
    await answer(0, true);
    await page.waitForTimeout(50);
    expect((await topInColumn("standup")).top).toBe(10 * 56);
    expect(await page.locator(".grid-block-dragging").count()).toBe(0);
  });

  it("a clock tick or a reload in the middle of a drag does not break it", async () => {
    await openGrid([standup]);
    const point = await pressPointOf("standup");
    await page.mouse.move(point.x, point.y);
    await page.mouse.down();
    await page.mouse.move(point.x, point.y + 20, { steps: 4 });
    const renders = await page.evaluate(() => window.__grid.renders);
    await page.clock.runFor(30_000);
    await eventually(async () => expect(await page.evaluate(() => window.__grid.renders)).toBeGreaterThan(renders));
    await page.mouse.move(point.x, point.y + 56, { steps: 4 });
    // A reload drops the preview; the next move, even within the same 15 minutes, shows it again.
    await setItems([{ ...standup }]);
    await eventually(async () => expect((await topInColumn("standup")).top).toBe(10 * 56));
    await page.mouse.move(point.x, point.y + 58);
    await eventually(async () => expect((await topInColumn("standup")).top).toBe(11 * 56));
    await page.mouse.up();
    expect(await log()).toEqual([`change standup ${at("2026-03-10", "11:00")} ${at("2026-03-10", "12:00")}`]);
  });

  it("moves across days by the column under the pointer, keeps the day over the hour labels, and drags either half of a midnight-crossing item", async () => {
    const late: ItemSpec = { key: "late", title: "Late", start: at("2026-03-12", "23:00"), end: at("2026-03-13", "01:00") };
    await openGrid([standup, late]);
    const point = await pressPointOf("standup");
    const nextColumn = await boxOf('[data-drop-date="2026-03-12"]');
    const target = { x: nextColumn.x + nextColumn.width / 2, y: point.y + 15 };
    // Something laid over a column (a toast, say) does not hide the column beneath it.
    await page.evaluate(({ x, y }) => {
      const cover = Object.assign(document.createElement("div"), { id: "cover" });
      cover.style.cssText = `position: fixed; left: ${x - 40}px; top: ${y - 40}px; width: 80px; height: 80px; z-index: 10`;
      document.body.append(cover);
    }, target);
    await drag(point, target);
    expect(await log()).toEqual([`change standup ${at("2026-03-12", "10:15")} ${at("2026-03-12", "11:15")}`]);
    await answer(0, false);
    await page.locator("#cover").evaluate((cover) => cover.remove());
    const gutter = await boxOf(".time-grid-gutter");
    await drag(point, { x: gutter.x + 10, y: point.y + 56 });
    expect(await log()).toEqual([`change standup ${at("2026-03-10", "11:00")} ${at("2026-03-10", "12:00")}`]);
    await answer(1, false);
    // Over Thursday's heading the column is scrolled out of sight: the day stays.
    const heading = await boxOf('.time-grid-day-head:nth-child(5)');
    const overHeading = { x: heading.x + heading.width / 2, y: heading.y + heading.height / 2 };
    expect(overHeading.x).toBeCloseTo(target.x, 0);
    await drag(point, overHeading);
    const travel = Math.round(((overHeading.y - point.y) * 60) / 56 / 15) * 15 * minute;
    expect(await log()).toEqual([`change standup ${standup.start + travel} ${standup.end + travel}`]);
    await answer(2, false);
    // The half after midnight sits at the top of Friday; drag it up and to Thursday... as it sits.
    await page.locator(".time-grid-scroll").evaluate((element) => (element.scrollTop = 0));
    const fridayHalf = page.locator('[data-drop-date="2026-03-13"] [data-item-key="late"]');
    const fridayBox = (await fridayHalf.boundingBox())!;
    const thursday = await boxOf('[data-drop-date="2026-03-12"]');
    await drag({ x: fridayBox.x + 20, y: fridayBox.y + 10 }, { x: thursday.x + 20, y: fridayBox.y + 10 + 56 });
    expect(await log()).toEqual([`change late ${at("2026-03-12", "00:00")} ${at("2026-03-12", "02:00")}`]);
  });

  it("a resize keeps the start and stops at the shortest length", async () => {
    await openGrid([standup]);
    const box = (await block("standup").boundingBox())!;
    const handle = { x: box.x + box.width / 2, y: box.y + box.height - 2 };
    await drag(handle, { x: handle.x, y: handle.y + 30 });
    await answer(0, false);
    await drag(handle, { x: handle.x, y: handle.y - 200 });
    expect(await log()).toEqual([
      `change standup ${standup.start} ${standup.end + 30 * minute}`,
      `change standup ${standup.start} ${standup.start + 1_285_715}`,
    ]);
    expect((await block("standup").boundingBox())!.height).toBe(19);
  });
});

describe("the resize strip", () => {
  it("shows the resize cursor only while the pointer is over a block's bottom 6 px", async () => {
    await openGrid([standup, review]);
    const cursorOf = (key: string) => block(key).evaluate((element) => getComputedStyle(element).cursor);
    const standupBox = (await block("standup").boundingBox())!;
    const reviewBox = (await block("review").boundingBox())!;
    const cases: [string, { x: number; y: number }, string, string][] = [
      ["standup's strip", { x: standupBox.x + standupBox.width / 2, y: standupBox.y + standupBox.height - 2 }, "ns-resize", "grab"],
      ["just above it", { x: standupBox.x + standupBox.width / 2, y: standupBox.y + standupBox.height - 9 }, "grab", "grab"],
      ["back on it", { x: standupBox.x + standupBox.width / 2, y: standupBox.y + standupBox.height - 1 }, "ns-resize", "grab"],
      ["review's strip", { x: reviewBox.x + reviewBox.width / 2, y: reviewBox.y + reviewBox.height - 3 }, "grab", "ns-resize"],
      ["out of the grid", { x: 5, y: 5 }, "grab", "grab"],
    ];
    for (const [where, point, standupCursor, reviewCursor] of cases) {
      await page.mouse.move(point.x, point.y, { steps: 3 });
      expect([where, await cursorOf("standup"), await cursorOf("review")]).toEqual([where, standupCursor, reviewCursor]);
    }
  });
});

describe("creating", () => {
  it("draws an outline and reports snapped ranges of at least 15 minutes", async () => {
    await openGrid([]);
    const column = await boxOf('[data-drop-date="2026-03-11"]');
    const top = column.y; // the column's 00:00, wherever it is scrolled
    const yOf = (minutes: number): number => top + (minutes * 56) / 60;
    const x = column.x + column.width / 2;
    // 09:01 to 09:06 snaps to 09:00 both ends: nothing.
    await drag({ x, y: yOf(541) }, { x, y: yOf(546) }, 3);
    await page.mouse.move(x, yOf(545));
    await page.mouse.down();
    await page.mouse.move(x, yOf(600), { steps: 5 });
    const outline = await boxOf(".grid-draft");
    expect(outline.y - top).toBeCloseTo((540 * 56) / 60, 0);
    expect(outline.height).toBeCloseTo(56, 0);
    await page.mouse.up();
    expect(await page.locator(".grid-draft").count()).toBe(0);
    await drag({ x, y: yOf(545) }, { x, y: yOf(552) }, 3);
    expect(await log()).toEqual([
      `create ${at("2026-03-11", "09:00")} ${at("2026-03-11", "10:00")}`,
      `create ${at("2026-03-11", "09:00")} ${at("2026-03-11", "09:15")}`,
    ]);
  });
});

describe("the all-day row", () => {
  it("with more items than fit, scrolls under the day names and leaves the hours in view", async () => {
    await openGrid([...allDayOnTuesday, standup]);
    const sizes = await page.evaluate(() => {
      const height = (selector: string) => document.querySelector(selector)!.getBoundingClientRect().height;
      return { grid: height(".time-grid"), top: height(".time-grid-top"), hours: height(".time-grid-scroll") };
    });
    expect(sizes.top).toBeLessThanOrEqual(sizes.grid * 0.4 + 1);
    expect(sizes.hours).toBeGreaterThan(sizes.grid * 0.5);

    const last = page.getByRole("button", { name: "All day 59" });
    await last.scrollIntoViewIfNeeded();
    const [top, header, chip] = await Promise.all([boxOf(".time-grid-top"), boxOf(".time-grid-header"), last.boundingBox()]);
    expect(chip!.y + chip!.height).toBeLessThanOrEqual(top.y + top.height + 1);
    // The day names stay at the top of the row while it scrolls.
    expect(header.y).toBeCloseTo(top.y, 0);
    expect(await page.evaluate(() => document.querySelector(".time-grid-top")!.scrollTop)).toBeGreaterThan(0);
  });
});

describe("many blocks", () => {
  // 400 half-hour items over one day, four side by side each half hour.
  const many: ItemSpec[] = Array.from({ length: 400 }, (_, index) => {
    const start = at("2026-03-10", "00:00") + (index % 100) * 14 * minute + Math.floor(index / 100) * 5 * minute;
    return { key: `item-${index}`, title: `Item ${index}`, start, end: start + 30 * minute };
  });
  it.each([
    ["alone", many],
    ["with all-day items that take part of the hours", [...allDayOnTuesday, ...many]],
  ])("draws the blocks near the hours in view and those a scroll brings, none of them moving: %s", async (_, items) => {
    await openGrid([], ["2026-03-10"]);
    await page.evaluate(() => {
      const firstDraw: { count: number; placed: Record<string, string> } = { count: 0, placed: {} };
      (window as unknown as { __firstDraw: typeof firstDraw }).__firstDraw = firstDraw;
      const observer = new MutationObserver(() => {
        const blocks = [...document.querySelectorAll<HTMLElement>(".grid-block")];
        if (blocks.length === 0) return;
        observer.disconnect();
        firstDraw.count = blocks.length;
        for (const block of blocks) firstDraw.placed[block.dataset.itemKey!] = block.getAttribute("style")!;
      });
      observer.observe(document.body, { childList: true, subtree: true });
    });
    await setItems(items);
    await page.locator(".grid-block").first().waitFor();
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

    const firstDraw = await page.evaluate(() => (window as unknown as { __firstDraw: { count: number; placed: Record<string, string> } }).__firstDraw);
    expect(firstDraw.count).toBeGreaterThan(0);
    expect(firstDraw.count).toBeLessThan(many.length);
    // The items whose half hour meets the hours in view, from their times alone.
    const shouldShow = async (): Promise<string[]> => {
      const { top, height } = await page.evaluate(() => {
        const area = document.querySelector(".time-grid-scroll")!;
        return { top: area.scrollTop, height: area.clientHeight };
      });
      return many
        .filter(({ start }) => {
          const y = ((start - at("2026-03-10", "00:00")) / minute) * (56 / 60);
          return y < top + height && y + 28 > top;
        })
        .map(({ key }) => key);
    };
    const placedNow = (): Promise<Record<string, string>> =>
      page.evaluate(() =>
        Object.fromEntries([...document.querySelectorAll<HTMLElement>(".grid-block")].map((block) => [block.dataset.itemKey!, block.getAttribute("style")!])),
      );
    // Every block in view was in the first draw (the clock is 09:30, so the grid opens at 08:00).
    const inView = await shouldShow();
    expect(inView.length).toBeGreaterThan(0);
    expect(inView.filter((key) => firstDraw.placed[key] === undefined)).toEqual([]);
    // No more than an hour past the hours in view, as left by the all-day row.
    const lowestFirstDrawn = Math.max(...Object.keys(firstDraw.placed).map((key) => Number(key.slice("item-".length)) % 100 * 14));
    const shownHours = await page.evaluate(() => {
      const area = document.querySelector(".time-grid-scroll")!;
      return { top: area.scrollTop, height: area.clientHeight };
    });
    expect(lowestFirstDrawn * (56 / 60)).toBeLessThan(shownHours.top + shownHours.height + 56);
    // Scrolled to the end of the day, the blocks there are drawn; scrolled back, the first ones stand where they stood.
    const scrollTo = (top: number) => page.locator(".time-grid-scroll").evaluate((element, to) => (element.scrollTop = to), top);
    // A focused block stays drawn, and focused, wherever the hours are scrolled.
    const focused = inView[0]!;
    await block(focused).focus();
    await scrollTo(10_000);
    await eventually(async () => {
      const placed = await placedNow();
      expect((await shouldShow()).filter((key) => placed[key] === undefined)).toEqual([]);
    });
    const placedAtEnd = await placedNow();
    expect(Object.keys(placedAtEnd).length).toBeLessThan(many.length);
    expect(await page.evaluate(() => (document.activeElement as HTMLElement | null)?.dataset["itemKey"])).toBe(focused);
    expect(placedAtEnd[focused]).toBe(firstDraw.placed[focused]);
    await scrollTo(shownHours.top);
    await eventually(async () => expect(await placedNow()).toMatchObject(firstDraw.placed));
  });
});

describe("a crowded day", () => {
  it("keeps lanes narrower than a block's edges inside the grid, so the hours never scroll sideways", async () => {
    // 40 side by side on the last day: each lane is narrower than a block's border, padding and margins.
    const crowded: ItemSpec[] = Array.from({ length: 40 }, (_, index) => ({
      key: `crowded-${index}`,
      title: `Crowded ${index}`,
      start: at("2026-03-15", "09:00"),
      end: at("2026-03-15", "10:00"),
    }));
    await openGrid(crowded);
    const last = block("crowded-39");
    await last.waitFor();
    const overflow = await page.locator(".time-grid-scroll").evaluate((area) => area.scrollWidth - area.clientWidth);
    expect(overflow).toBe(0);
    // Reaching the last lane by keyboard does not shift the hours either.
    await last.focus();
    expect(await page.locator(".time-grid-scroll").evaluate((area) => area.scrollLeft)).toBe(0);
  });
});
