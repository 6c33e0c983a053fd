// The calendar page of the built app in Chromium: Berlin, a weekday-morning clock, records seeded through the
// database page's write path, and gestures made with the real mouse.
import type { BrowserContext, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { eventually, saveScreenshot } from "./appHarness";
import {
  area,
  berlin,
  blockIn,
  centreOf,
  event,
  grabPoint,
  mouseDrag,
  outboxCount,
  placeOf,
  query,
  task,
  timed,
} from "./calendarSupport";
import { offlineSuite } from "./offlineApp";
import type { Seed } from "./todaySupport";

const now = "2026-03-10T09:30:00+01:00"; // Tuesday
const hourPx = 56;

const suite = offlineSuite();

const work = area("area-work", "Work", "green");

/** A signed-in context on the fixed clock, its database seeded first. */
async function signedInContext(records: Seed, colorScheme: "light" | "dark" = "light"): Promise<BrowserContext> {
  suite.context = await suite.app.signedInContext({
    timezoneId: "Europe/Berlin",
    now,
    colorScheme,
    viewport: { width: 1400, height: 900 },
    seed: { areas: [work], ...records },
  });
  return suite.context;
}

async function openCalendar(path: string): Promise<Page> {
  const page = await suite.context!.newPage();
  await page.goto(path);
  // The database page closed just before may still hold the tab lock for a moment on a busy machine.
  const title = page.locator(".app-main .page-title");
  const inUse = page.getByRole("button", { name: "Try again" });
  for (let attempt = 0; ; attempt += 1) {
    await title.or(inUse).first().waitFor({ timeout: 30_000 });
    if (await title.isVisible()) return page;
    if (attempt === 3) throw new Error("the database stayed in use by another tab");
    await inUse.click();
  }
}

const pathOf = (page: Page): string => new URL(page.url()).pathname;
const title = (page: Page): Promise<string> => page.locator(".app-main .page-title").innerText();

const weekRecords = {
  events: [
    event("e-plan", "Planning", timed(berlin("2026-03-10", "09:00"), berlin("2026-03-10", "10:00")), { areaId: "area-work" }),
    event("e-sync", "Sync call", timed(berlin("2026-03-10", "09:30"), berlin("2026-03-10", "10:30"))),
    event("e-lunch", "Lunch", timed(berlin("2026-03-10", "10:30"), berlin("2026-03-10", "11:00"))),
    event("e-short", "Quick check", timed(berlin("2026-03-11", "09:00"), berlin("2026-03-11", "09:05"))),
    event("e-offsite", "Offsite", { kind: "allDay", startDate: "2026-03-12", endDate: "2026-03-13" }),
  ],
  tasks: [
    task("t-report", "Write report", { areaId: "area-work", schedule: { start: berlin("2026-03-11", "11:00"), end: berlin("2026-03-11", "12:00"), timeZone: "Europe/Berlin" } }),
    task("t-taxes", "File taxes", { due: { kind: "date", date: "2026-03-13" } }),
  ],
};

describe("the week view", () => {
  it("puts overlapping blocks side by side, holds short blocks at the floor, shows all-day chips, the now line and the hour before now", async () => {
    await signedInContext(weekRecords);
    const page = await openCalendar("/calendar/");
    await eventually(() => expect(pathOf(page)).toBe("/calendar/week/2026-03-10"));
    expect(await title(page)).toBe("Mar 9 \u2013 Mar 15");
    const planning = await placeOf(page, "Planning");
    const sync = await placeOf(page, "Sync call");
    const lunch = await placeOf(page, "Lunch");
    expect(planning).toMatchObject({ date: "2026-03-10", top: 9 * hourPx, height: hourPx - 1 });
    expect(sync).toMatchObject({ date: "2026-03-10", top: 9.5 * hourPx });
    expect(planning.width).toBeCloseTo(0.5, 1);
    expect(sync.left).toBeCloseTo(0.5, 1);
    expect(lunch.width).toBeGreaterThan(0.9);
    expect(await placeOf(page, "Quick check")).toMatchObject({ date: "2026-03-11", height: 19 });
    expect(await page.locator(".grid-block", { hasText: "Quick check" }).locator(".grid-block-time").count()).toBe(0);
    expect(await page.locator(".grid-block", { hasText: "Planning" }).locator(".grid-block-time").innerText()).toBe("9 AM \u2013 10 AM");
    expect(await placeOf(page, "Write report")).toMatchObject({ date: "2026-03-11", top: 11 * hourPx });
    expect(await page.locator(".grid-block-task").getByRole("checkbox", { name: "Complete Write report" }).count()).toBe(1);
    expect(await page.locator("button.grid-chip.grid-chip-event").innerText()).toBe("Offsite");
    expect(await page.locator("button.grid-chip.grid-chip-task").innerText()).toBe("File taxes");
    const allDayCells = page.locator(".time-grid-all-day-cell");
    expect(await allDayCells.nth(3).innerText()).toBe("Offsite");
    expect(await allDayCells.nth(4).innerText()).toBe("File taxes");
    // The page's clock has run on for some seconds since 09:30.
    const nowLine = await page.locator('[data-drop-date="2026-03-10"] .grid-now-line').evaluate((line) => parseFloat(getComputedStyle(line).top));
    expect(nowLine - 9.5 * hourPx).toBeGreaterThanOrEqual(0);
    expect(nowLine - 9.5 * hourPx).toBeLessThan(2);
    expect(await page.locator(".grid-now-line").count()).toBe(1);
    expect(await page.locator(".time-grid-scroll").evaluate((element) => element.scrollTop)).toBe(8 * hourPx);
    expect(await page.locator(".time-grid-day-head.is-today .time-grid-day-number").innerText()).toBe("10");
    await saveScreenshot(page, "calendar-week");
  });

  it("draws the same week in the dark appearance", async () => {
    await signedInContext(weekRecords, "dark");
    const page = await openCalendar("/calendar/week/2026-03-10");
    await page.locator(".grid-block", { hasText: "Planning" }).waitFor();
    await saveScreenshot(page, "calendar-week-dark");
  });
});

describe("gestures on the week", () => {
  it("a press under 4 px opens the item and writes nothing", async () => {
    await signedInContext(weekRecords);
    const before = await outboxCount(suite.context!);
    const page = await openCalendar("/calendar/week/2026-03-10");
    const point = await grabPoint(page, "Lunch");
    await mouseDrag(page, point, { x: point.x + 2, y: point.y + 2 }, 2);
    await page.locator("aside.detail-panel").waitFor();
    await page.waitForTimeout(300);
    await page.close();
    expect(await outboxCount(suite.context!)).toBe(before);
  });

  it("moves and resizes are stored and stay after a reload, across days and with a release over the hour labels", async () => {
    await signedInContext(weekRecords);
    const page = await openCalendar("/calendar/week/2026-03-10");
    // Down an hour, looked at halfway.
    let point = await grabPoint(page, "Planning");
    await page.mouse.move(point.x, point.y);
    await page.mouse.down();
    await page.mouse.move(point.x, point.y + hourPx, { steps: 10 });
    await saveScreenshot(page, "calendar-mid-drag");
    await page.mouse.up();
    await eventually(async () => expect(await placeOf(page, "Planning")).toMatchObject({ top: 10 * hourPx }));
    // Onto Thursday, 15 minutes later.
    point = await grabPoint(page, "Sync call");
    const thursday = await centreOf(page, '[data-drop-date="2026-03-12"]');
    await mouseDrag(page, point, { x: thursday.x, y: point.y + 14 });
    await eventually(async () => expect(await placeOf(page, "Sync call")).toMatchObject({ date: "2026-03-12", top: 9.75 * hourPx }));
    // Over the hour labels: stays on Wednesday, an hour later.
    point = await grabPoint(page, "Quick check", 5);
    const gutter = await centreOf(page, ".time-grid-gutter");
    await mouseDrag(page, point, { x: gutter.x, y: point.y + hourPx });
    await eventually(async () => expect(await placeOf(page, "Quick check")).toMatchObject({ date: "2026-03-11", top: 10 * hourPx }));
    // The bottom handle of the scheduled task: half an hour longer.
    const report = await grabPoint(page, "Write report");
    const handle = { x: report.x, y: report.box.y + report.box.height - 2 };
    await mouseDrag(page, handle, { x: handle.x, y: handle.y + hourPx / 2 });
    await eventually(async () => expect((await placeOf(page, "Write report")).height).toBe(1.5 * hourPx - 1));
    await saveScreenshot(page, "calendar-week-after-moves");

    await page.reload();
    expect(await placeOf(page, "Planning")).toMatchObject({ date: "2026-03-10", top: 10 * hourPx });
    expect(await placeOf(page, "Sync call")).toMatchObject({ date: "2026-03-12", top: 9.75 * hourPx });
    expect(await placeOf(page, "Quick check")).toMatchObject({ date: "2026-03-11", top: 10 * hourPx });
    expect((await placeOf(page, "Write report")).height).toBe(1.5 * hourPx - 1);
    await page.close();
    expect(await query(suite.context!, "SELECT id, start_at, end_at, tz FROM events WHERE id IN ('e-plan', 'e-sync') ORDER BY id")).toEqual([
      { id: "e-plan", start_at: berlin("2026-03-10", "10:00"), end_at: berlin("2026-03-10", "11:00"), tz: "Europe/Berlin" },
      { id: "e-sync", start_at: berlin("2026-03-12", "09:45"), end_at: berlin("2026-03-12", "10:45"), tz: "Europe/Berlin" },
    ]);
    expect(await query(suite.context!, "SELECT sched_start_at, sched_end_at FROM tasks WHERE id = 't-report'")).toEqual([
      { sched_start_at: berlin("2026-03-11", "11:00"), sched_end_at: berlin("2026-03-11", "12:30") },
    ]);
  });

  it("a drag on empty space creates a snapped \"New event\"; a short one creates nothing", async () => {
    await signedInContext(weekRecords);
    const page = await openCalendar("/calendar/week/2026-03-10");
    const monday = page.locator('[data-drop-date="2026-03-09"]');
    let top = (await monday.boundingBox())!.y;
    const x = (await centreOf(page, '[data-drop-date="2026-03-09"]')).x;
    const yAt = (minutes: number): number => top + (minutes * hourPx) / 60;
    await mouseDrag(page, { x, y: yAt(9 * 60 + 1) }, { x, y: yAt(9 * 60 + 6) }, 4);
    // Measured again: the page may have settled (scroll, late rows) since the first gesture.
    top = (await monday.boundingBox())!.y;
    await page.mouse.move(x, yAt(14 * 60 + 5));
    await page.mouse.down();
    await page.mouse.move(x, yAt(15 * 60 + 25), { steps: 8 });
    const outline = await page.locator(".grid-draft").boundingBox();
    expect(Math.round(outline!.y - top)).toBe(14 * hourPx);
    await saveScreenshot(page, "calendar-creating");
    await page.mouse.up();
    await eventually(async () => expect(await placeOf(page, "New event")).toMatchObject({ date: "2026-03-09", top: 14 * hourPx, height: 1.5 * hourPx - 1 }));
    await page.locator("aside.detail-panel").waitFor();
    expect(await page.locator('[data-drop-date="2026-03-09"] .grid-block').count()).toBe(1);
    await page.close();
    expect(await query(suite.context!, "SELECT start_at, end_at, tz FROM events WHERE title = 'New event'")).toEqual([
      { start_at: berlin("2026-03-09", "14:00"), end_at: berlin("2026-03-09", "15:30"), tz: "Europe/Berlin" },
    ]);
  });
});

describe("a repeating event", () => {
  it("asks for the scope; Cancel puts the block back and writes nothing, \"This event\" stores one exception", async () => {
    await signedInContext({
      events: [event("e-daily", "Daily standup", timed(berlin("2026-03-09", "08:00"), berlin("2026-03-09", "08:30")), { recurrence: "FREQ=DAILY" })],
    });
    const before = await outboxCount(suite.context!);
    let page = await openCalendar("/calendar/week/2026-03-10");
    const tuesday = () => blockIn(page, "2026-03-10", "Daily standup");
    const moveTuesdayDown = async () => {
      await tuesday().scrollIntoViewIfNeeded();
      const box = (await tuesday().boundingBox())!;
      await mouseDrag(page, { x: box.x + box.width / 2, y: box.y + 8 }, { x: box.x + box.width / 2, y: box.y + 8 + hourPx });
    };
    await moveTuesdayDown();
    let prompt = page.getByRole("dialog", { name: "Edit repeating event" });
    await prompt.waitFor();
    await saveScreenshot(page, "calendar-scope-prompt");
    await prompt.getByRole("button", { name: "Cancel" }).click();
    await prompt.waitFor({ state: "detached" });
    await eventually(async () => expect(await placeOf(page, "Daily standup")).toMatchObject({ top: 8 * hourPx }));
    expect(await tuesday().evaluate((element) => element.getBoundingClientRect().top - element.parentElement!.getBoundingClientRect().top)).toBe(8 * hourPx);
    await page.close();
    expect(await outboxCount(suite.context!)).toBe(before);

    page = await openCalendar("/calendar/week/2026-03-10");
    await moveTuesdayDown();
    prompt = page.getByRole("dialog", { name: "Edit repeating event" });
    await prompt.waitFor();
    expect(await prompt.getByRole("radio", { name: "This event" }).isChecked()).toBe(true);
    await prompt.getByRole("button", { name: "Save" }).click();
    // The preview goes once the stored rows come back through the live query.
    await eventually(async () => expect(await page.locator(".grid-block-dragging").count()).toBe(0));
    await saveScreenshot(page, "calendar-after-this-event");
    await eventually(async () =>
      expect(await tuesday().evaluate((element) => element.getBoundingClientRect().top - element.parentElement!.getBoundingClientRect().top)).toBe(9 * hourPx),
    );
    const monday = blockIn(page, "2026-03-09", "Daily standup");
    expect(await monday.evaluate((element) => element.getBoundingClientRect().top - element.parentElement!.getBoundingClientRect().top)).toBe(8 * hourPx);
    await page.close();
    expect(await query(suite.context!, "SELECT series_id, recurrence_id, start_at FROM events WHERE series_id IS NOT NULL")).toEqual([
      { series_id: "e-daily", recurrence_id: "2026-03-10T07:00:00Z", start_at: berlin("2026-03-10", "09:00") },
    ]);
  });
});

describe("the day view across a clock change", () => {
  it("places blocks by time elapsed since midnight on 29 March", async () => {
    await signedInContext({
      events: [event("e-early", "After the change", timed(berlin("2026-03-29", "04:00"), berlin("2026-03-29", "05:00")))],
    });
    const page = await openCalendar("/calendar/day/2026-03-29");
    expect(await title(page)).toBe("Sun, March 29");
    // 04:00 is three hours after midnight that day, so the block sits at the 3 AM line.
    expect(await placeOf(page, "After the change")).toMatchObject({ top: 3 * hourPx, height: hourPx - 1 });
    expect(await page.locator(".time-grid-hour-label").nth(3).innerText()).toBe("3 AM");
    // Not today: scrolled to 07:00.
    expect(await page.locator(".time-grid-scroll").evaluate((element) => element.scrollTop)).toBe(7 * hourPx);
    expect(await page.locator(".grid-now-line").count()).toBe(0);
    await saveScreenshot(page, "calendar-day-clock-change");
  });
});

describe("addresses and navigation", () => {
  it("replaces a bad address with this week, so Back skips it", async () => {
    await signedInContext({});
    const page = await openCalendar("/today");
    for (const bad of ["/calendar/year/2026-03-10", "/calendar/week/2026-3-10", "/calendar/week/2026-02-30", "/calendar/week/9999-12-31", "/calendar/month/0000-01-05"]) {
      await page.goto(bad);
      await eventually(() => expect(pathOf(page), bad).toBe("/calendar/week/2026-03-10"));
      expect(await title(page)).toBe("Mar 9 \u2013 Mar 15");
      await page.goBack();
      await eventually(() => expect(pathOf(page), bad).toBe("/today"));
    }
  });

  it("steps by day, week and month, switches views on the same date, and comes back to today", async () => {
    await signedInContext({});
    const page = await openCalendar("/calendar/week/2026-03-10");
    const next = page.getByRole("button", { name: "Next" });
    const previous = page.getByRole("button", { name: "Previous" });
    const view = page.getByRole("radiogroup", { name: "View" });
    await next.click();
    await eventually(() => expect(pathOf(page)).toBe("/calendar/week/2026-03-17"));
    expect(await title(page)).toBe("Mar 16 \u2013 Mar 22");
    await view.getByRole("radio", { name: "Month" }).click();
    await eventually(() => expect(pathOf(page)).toBe("/calendar/month/2026-03-17"));
    expect(await title(page)).toBe("March 2026");
    await next.click();
    await eventually(() => expect(pathOf(page)).toBe("/calendar/month/2026-04-01"));
    await previous.click();
    await previous.click();
    await eventually(() => expect(pathOf(page)).toBe("/calendar/month/2026-02-01"));
    await view.getByRole("radio", { name: "Day" }).click();
    await eventually(() => expect(pathOf(page)).toBe("/calendar/day/2026-02-01"));
    await previous.click();
    await eventually(() => expect(pathOf(page)).toBe("/calendar/day/2026-01-31"));
    expect(await title(page)).toBe("Sat, January 31");
    await page.getByRole("button", { name: "Today" }).click();
    await eventually(() => expect(pathOf(page)).toBe("/calendar/day/2026-03-10"));
    await page.goto("/calendar/day/9999-12-30");
    await page.getByRole("button", { name: "Next" }).click();
    await eventually(() => expect(pathOf(page)).toBe("/calendar/week/2026-03-10"));
  });

  it("month: three chips a day with all-day items first, the count of the rest, and day numbers that open the day", async () => {
    const day = "2026-03-18";
    await signedInContext({
      events: [
        event("m1", "Breakfast", timed(berlin(day, "08:00"), berlin(day, "09:00"))),
        event("m2", "Standup", timed(berlin(day, "09:00"), berlin(day, "09:15"))),
        event("m3", "Review", timed(berlin(day, "14:00"), berlin(day, "15:00"))),
        event("m4", "Holiday", { kind: "allDay", startDate: day, endDate: "2026-03-19" }),
      ],
      tasks: [task("m5", "Send invoice", { due: { kind: "date", date: day } }), ...weekRecords.tasks],
    });
    const page = await openCalendar("/calendar/month/2026-03-10");
    const cells = page.locator(".month-cell");
    expect(await cells.count()).toBe(42);
    expect(await cells.first().locator(".month-day-number").innerText()).toBe("23");
    expect(await page.locator(".month-cell-outside").count()).toBe(42 - 31);
    const cell = cells.nth(23); // 23 February and 23 days
    expect(await cell.locator(".month-day-number").innerText()).toBe("18");
    expect(await cell.locator("button.month-chip").allInnerTexts()).toEqual(["Holiday", "Send invoice", "Breakfast"]);
    expect(await cell.locator(".month-more").innerText()).toBe("2 more");
    expect(await page.locator("button.month-chip.month-chip-task", { hasText: "Write report" }).count()).toBe(1);
    expect(await page.locator(".month-day-number.is-today").innerText()).toBe("10");
    await saveScreenshot(page, "calendar-month");
    await cell.locator("button.month-chip", { hasText: "Breakfast" }).click();
    await page.locator("aside.detail-panel").waitFor();
    await cell.locator(".month-day-number").click();
    await eventually(() => expect(pathOf(page)).toBe(`/calendar/day/${day}`));
    await page.locator("aside.detail-panel").waitFor({ state: "detached" });
    expect(await title(page)).toBe("Wed, March 18");
    expect(await page.locator("button.grid-chip").allInnerTexts()).toEqual(["Holiday", "Send invoice"]);
    await saveScreenshot(page, "calendar-day");
  });
});
