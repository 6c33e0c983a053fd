// The Today page in the real build, signed in without a reachable service, in Berlin on a fixed
// clock, seeded through the database test page's local write path.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import type { Event, Task } from "../../src/database/entities";
import { dateTimeToMs } from "../../src/recurrence/dates";
import { newEvent, newTask } from "../../src/sync/newEntities";
import { eventually, saveScreenshot, visibleText } from "./appHarness";
import { offlineSuite } from "./offlineApp";
import { listGroups, timetableTitles, type Seed } from "./todaySupport";

const BERLIN = "Europe/Berlin";
const at = (date: string, time: string) => dateTimeToMs(date, time, BERLIN);
const hour = 3_600_000;

const suite = offlineSuite();

async function openToday(
  seed: Seed,
  { now = "2026-03-10T09:30:00+01:00", colorScheme = "light" }: { now?: string; colorScheme?: "light" | "dark" } = {},
): Promise<Page> {
  const context = await suite.app.signedInContext({ timezoneId: BERLIN, now, colorScheme, seed });
  suite.context = context;
  const page = await context.newPage();
  await page.goto("/today");
  await page.locator(".today-list").waitFor({ timeout: 60_000 });
  return page;
}

const task = (title: string, fields: Partial<Task> = {}): Task => ({ ...newTask({ title, now: at("2026-03-01", "08:00") }), ...fields });
const event = (title: string, start: number, minutes: number, fields: Partial<Event> = {}): Event => ({
  ...newEvent({ title, timing: { kind: "timed", start, end: start + minutes * 60_000, timeZone: BERLIN }, now: 1 }),
  ...fields,
});

const seeded: Seed = {
  tasks: [
    task("Overdue report", { due: { kind: "date", date: "2026-03-09" } }),
    task("Scheduled last week", { schedule: { start: at("2026-03-03", "10:00"), end: at("2026-03-03", "11:00"), timeZone: BERLIN } }),
    task("Due today", { due: { kind: "date", date: "2026-03-10" } }),
    task("Due today, scheduled tomorrow", { due: { kind: "date", date: "2026-03-10" }, schedule: { start: at("2026-03-11", "09:00"), end: at("2026-03-11", "10:00"), timeZone: BERLIN } }),
    task("Scheduled today", { due: { kind: "date", date: "2026-03-10" }, schedule: { start: at("2026-03-10", "14:00"), end: at("2026-03-10", "15:00"), timeZone: BERLIN } }),
    task("Done this morning", { due: { kind: "date", date: "2026-02-01" }, completedAt: at("2026-03-10", "08:00") }),
    task("Done yesterday", { due: { kind: "date", date: "2026-03-09" }, completedAt: at("2026-03-09", "18:00") }),
    task("Deleted", { due: { kind: "date", date: "2026-03-10" }, deletedAt: 5 }),
    task("Broken date", { due: { kind: "date", date: "2026-02-30" } }),
  ],
  events: [
    event("Night shift", at("2026-03-09", "22:00"), 4 * 60),
    event("Stand-up", at("2026-03-01", "09:00"), 15, { recurrence: "FREQ=DAILY" }),
    event("Lunch", at("2026-03-10", "12:00"), 60),
    event("Tomorrow's call", at("2026-03-11", "12:00"), 60),
    event("Bad zone", at("2026-03-10", "16:00"), 60, { timing: { kind: "timed", start: at("2026-03-10", "16:00"), end: at("2026-03-10", "17:00"), timeZone: "Nowhere/Land" } }),
  ],
};

describe("the Today page", () => {
  it("shows the day's groups beside the timetable with its occurrences and scheduled tasks", async () => {
    const page = await openToday(seeded);
    expect(await page.locator(".page-title").evaluate((title) => [title.firstChild!.textContent, title.querySelector(".page-subtitle")!.textContent])).toEqual([
      "Today",
      "Tue, March 10",
    ]);
    await eventually(async () =>
      expect(await listGroups(page)).toEqual([
        ["Overdue", "3", ["Overdue report", "Scheduled last week", "Broken date"]],
        ["Today", "1", ["Due today"]],
        ["Done today", "1", ["Done this morning"]],
      ]),
    );
    expect(await page.locator(".empty-line").count()).toBe(0);
    await eventually(async () => expect((await timetableTitles(page)).sort()).toEqual(["Bad zone", "Lunch", "Night shift", "Scheduled today", "Stand-up"]));
    expect(await page.locator(".today-list").evaluate((list) => [list.getBoundingClientRect().width, getComputedStyle(list).overflowY])).toEqual([360, "auto"]);

    await page.locator(".today-list .item-row", { hasText: "Due today" }).first().click();
    expect(await page.locator(".today-list .item-row-selected .item-row-title").allInnerTexts()).toEqual(["Due today"]);
    // The panel draws once its own reads of the lists have loaded.
    await page.locator(".detail-panel").waitFor();
    await saveScreenshot(page, "today-seeded-light");
  });

  it("stays usable at 1180 px with the panel open, and in the dark", async () => {
    const page = await openToday(seeded, { colorScheme: "dark" });
    await page.setViewportSize({ width: 1180, height: 760 });
    await page.locator(".today-list .item-row", { hasText: "Overdue report" }).click();
    const widths = await page.evaluate(() => ({
      list: document.querySelector(".today-list")!.getBoundingClientRect().width,
      timetable: document.querySelector(".today-timetable")!.getBoundingClientRect().width,
      scrolls: document.documentElement.scrollWidth > window.innerWidth,
    }));
    expect(widths.list).toBe(360);
    expect(widths.timetable).toBeGreaterThan(150);
    expect(widths.scrolls).toBe(false);
    await saveScreenshot(page, "today-seeded-dark-1180");
  });

  it("adds a trimmed task due today that survives a reload, and ignores blanks", async () => {
    const page = await openToday({});
    const add = page.getByRole("textbox", { name: "Add a task for today" });
    await add.fill("    ");
    await add.press("Enter");
    await add.fill("  Buy milk  ");
    await add.press("Enter");
    await eventually(async () => expect(await listGroups(page)).toEqual([["Today", "1", ["Buy milk"]]]));
    expect(await add.inputValue()).toBe("");
    await page.reload();
    await eventually(async () => expect(await listGroups(page)).toEqual([["Today", "1", ["Buy milk"]]]), 30_000);
  });

  it("ticks a task into Done today with an Undo that brings it back, and makes the next task of a repeating one", async () => {
    const page = await openToday({
      tasks: [task("Water plants", { due: { kind: "date", date: "2026-03-10" }, recurrence: "FREQ=DAILY" }), task("Pay rent", { due: { kind: "date", date: "2026-03-10" } })],
    });
    await eventually(async () => expect(await listGroups(page)).toEqual([["Today", "2", ["Water plants", "Pay rent"]]]));
    await page.getByRole("checkbox", { name: "Complete Water plants" }).click();
    await eventually(async () => expect(await page.locator(".ui-toast").innerText()).toMatch(/^Task completed\s*Undo$/));
    await eventually(async () =>
      expect(await listGroups(page)).toEqual([
        ["Today", "1", ["Pay rent"]],
        ["Done today", "1", ["Water plants"]],
      ]),
    );
    expect(await page.locator(".detail-panel").count()).toBe(0);
    await page.getByRole("button", { name: "Undo" }).click();
    await eventually(async () => expect(await listGroups(page)).toEqual([["Today", "2", ["Water plants", "Pay rent"]]]));
    // The next task, due tomorrow, stays.
    await page.clock.runFor(24 * hour);
    await eventually(async () => expect((await listGroups(page)).find(([title]) => title === "Today")?.[2]).toEqual(["Water plants"]));
  });

  it("moves on to the next day by itself after midnight", async () => {
    const page = await openToday(
      { tasks: [task("Tonight", { due: { kind: "date", date: "2026-03-10" } }), task("Tomorrow", { due: { kind: "date", date: "2026-03-11" } })] },
      { now: "2026-03-10T23:58:00+01:00" },
    );
    await page.clock.pauseAt(at("2026-03-10", "23:59") + 30_000);
    await eventually(async () => expect(await listGroups(page)).toEqual([["Today", "1", ["Tonight"]]]));
    await page.clock.runFor(60_000);
    await eventually(async () => expect(await page.locator(".page-subtitle").innerText()).toBe("Wed, March 11"));
    await eventually(async () =>
      expect(await listGroups(page)).toEqual([
        ["Overdue", "1", ["Tonight"]],
        ["Today", "1", ["Tomorrow"]],
      ]),
    );
  });

  it("draws only the visible part of a long Overdue group, in order, and the rest on scrolling", async () => {
    const overdue = Array.from({ length: 400 }, (_, index) => task(`Overdue ${String(index + 1).padStart(3, "0")}`, { due: { kind: "date", date: "2026-03-01" } }));
    const page = await openToday({ tasks: overdue });
    await eventually(async () => expect(await page.locator(".list-group-count").first().innerText()).toBe("400"));
    const drawn = () => page.locator(".today-list .item-row-title").allInnerTexts();
    const first = await drawn();
    expect(first.length).toBeLessThan(100);
    expect(first.slice(0, 3)).toEqual(["Overdue 001", "Overdue 002", "Overdue 003"]);
    await page.locator(".today-list").evaluate((list) => (list.scrollTop = list.scrollHeight));
    await eventually(async () => expect((await drawn()).at(-1)).toBe("Overdue 400"));
    const last = await drawn();
    expect(last.length).toBeLessThan(100);
    expect(last).toEqual([...last].sort());
    expect(await page.locator(".today-list").evaluate((list) => list.scrollHeight)).toBeGreaterThan(400 * 36);
  });

  it("says there is nothing else only while no task is scheduled on any day", async () => {
    const page = await openToday({ tasks: [task("Next week", { schedule: { start: at("2026-03-17", "09:00"), end: at("2026-03-17", "10:00"), timeZone: BERLIN } })] });
    // The page has loaded its tasks once the timetable shows the day's (empty) grid; give the list a moment too.
    await page.locator(".today-timetable .time-grid").waitFor();
    await page.waitForTimeout(1000);
    expect(await page.locator(".empty-line").count()).toBe(0);
    expect(await listGroups(page)).toEqual([]);
    await suite.context!.close();

    const empty = await openToday({});
    expect(await visibleText(empty, ".empty-line")).toBe("Nothing else for today.");
    await saveScreenshot(empty, "today-empty-light");
  });
});
