// The Upcoming, area, Tasks and Trash pages in the real build, offline, in Berlin on Tuesday
// 10 March 2026 at 09:30, seeded through the local write path.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import type { Area, Event, Task, Timing } from "../../src/database/entities";
import { newNote } from "../../src/notes/newNote";
import { dateTimeToMs } from "../../src/recurrence/dates";
import { recurrenceIdOf } from "../../src/recurrence/expand";
import { exceptionId } from "../../src/recurrence/ids";
import { newEvent, newTask } from "../../src/sync/newEntities";
import { newArea } from "../../src/tasks/areas";
import { eventually, saveScreenshot, visibleText } from "./appHarness";
import { query } from "./calendarSupport";
import { berlin, openListPage, pageGroups } from "./listPagesSupport";
import { offlineSuite } from "./offlineApp";
import type { Seed } from "./todaySupport";

const at = (date: string, time: string) => dateTimeToMs(date, time, berlin);
const day = 86_400_000;
const today = at("2026-03-10", "09:30");

const suite = offlineSuite();

async function open(path: string, seed: Seed, colorScheme: "light" | "dark" = "light"): Promise<Page> {
  const opened = await openListPage(suite.app.browser, suite.app.origin, path, seed, { colorScheme });
  suite.context = opened.context;
  return opened.page;
}

const area = (name: string, fields: Partial<Area> = {}): Area => ({ ...newArea({ name, color: "green", now: 1 }), ...fields });
const task = (title: string, fields: Partial<Task> = {}): Task => ({ ...newTask({ title, now: at("2026-03-01", "08:00") }), ...fields });
const timed = (date: string, time: string, minutes: number): Timing => ({ kind: "timed", start: at(date, time), end: at(date, time) + minutes * 60_000, timeZone: berlin });
const allDay = (startDate: string, endDate: string): Timing => ({ kind: "allDay", startDate, endDate });
const event = (title: string, timing: Timing, fields: Partial<Event> = {}): Event => ({ ...newEvent({ title, timing, now: 1 }), ...fields });

function exceptionOf(series: Event, occurrence: Timing, fields: Partial<Event>): Event {
  const recurrenceId = recurrenceIdOf(occurrence);
  return { ...series, id: exceptionId(series.id, recurrenceId), recurrence: undefined, seriesId: series.id, recurrenceId, timing: occurrence, ...fields };
}

describe("Upcoming", () => {
  const seed: Seed = {
    events: [
      event("Midnight run", timed("2026-03-11", "00:00", 30)),
      event("Holiday", allDay("2026-03-11", "2026-03-12")),
      event("Trip", allDay("2026-03-09", "2026-03-12")),
      event("Stand-up", timed("2026-03-01", "09:00", 15), { recurrence: "FREQ=DAILY" }),
      event("Far away", timed("2026-06-09", "10:00", 60)),
    ],
    tasks: [
      task("Overdue", { due: { kind: "date", date: "2026-03-09" } }),
      task("Due Friday", { due: { kind: "date", date: "2026-03-13" } }),
      task("Due today", { due: { kind: "date", date: "2026-03-10" } }),
      task("Done", { due: { kind: "date", date: "2026-03-10" }, completedAt: today }),
    ],
  };
  const expected = [
    ["Mon, March 9", "", ["Trip"]],
    ["Today · Tue, March 10", "", ["Stand-up", "Due today"]],
    ["Tomorrow · Wed, March 11", "", ["Holiday", "Midnight run"]],
    ["Fri, March 13", "", ["Due Friday"]],
  ];

  it("lists day by day, past starts first, each series once, with the middle dot in the titles", async () => {
    const page = await open("/upcoming", seed);
    await eventually(async () => expect(await pageGroups(page)).toEqual(expected));
    expect(await page.locator(".page-title").innerText()).toBe("Upcoming");
    // Task rows there carry no dates.
    expect(await page.locator(".item-row[data-task-id] .item-row-meta").allInnerTexts()).toEqual(["", ""]);
    await page.locator(".item-row", { hasText: "Stand-up" }).click();
    expect(await page.locator(".item-row-selected .item-row-title").allInnerTexts()).toEqual(["Stand-up"]);
    await saveScreenshot(page, "upcoming-light");
  });

  it("looks right in the dark, and says when nothing is scheduled", async () => {
    const page = await open("/upcoming", seed, "dark");
    await eventually(async () => expect(await pageGroups(page)).toEqual(expected));
    await saveScreenshot(page, "upcoming-dark");
    await suite.context!.close();
    const empty = await open("/upcoming", { tasks: [task("Overdue", { due: { kind: "date", date: "2026-03-01" } })] });
    expect(await visibleText(empty, ".empty-line")).toBe("Nothing scheduled.");
  });

  it("draws a long page as one list: only the titles and rows near the screen, all of them reachable", async () => {
    // 40 days of 12 tasks: 520 titles and rows, far past what is drawn whole.
    const dates = Array.from({ length: 40 }, (_, index) => new Date(Date.UTC(2026, 2, 10 + index)).toISOString().slice(0, 10));
    const tasks = dates.flatMap((date) => Array.from({ length: 12 }, (_, index) => task(`${date} #${index + 1}`, { due: { kind: "date", date } })));
    const page = await open("/upcoming", { tasks });
    await eventually(async () => expect((await pageGroups(page))[0]?.[0]).toBe("Today · Tue, March 10"));
    expect(await page.locator(".item-row").count()).toBeLessThan(100);
    const scroller = page.locator(".page-scroll");
    await scroller.evaluate((element) => (element.scrollTop = element.scrollHeight));
    await eventually(async () => {
      const groups = await pageGroups(page);
      expect(groups.at(-1)).toEqual(["Sat, April 18", "", Array.from({ length: 12 }, (_, index) => `2026-04-18 #${index + 1}`)]);
    });
    // The middle of the page is drawn where the whole list would have put it.
    await scroller.evaluate((element) => (element.scrollTop = 20 * 13 * 36));
    await eventually(async () => {
      const title = page.locator(".list-group-title", { hasText: "Mon, March 30" });
      const offset = await title.evaluate((element) => element.getBoundingClientRect().top - element.closest(".page-scroll")!.getBoundingClientRect().top);
      expect(Math.abs(offset - 16)).toBeLessThan(2);
    });
  });
});

describe("the area page", () => {
  const work = area("Work");
  const home = area("Home", { sortKey: "2" });
  const weekly = event("Weekly sync", timed("2026-03-03", "10:00", 60), { recurrence: "FREQ=WEEKLY", areaId: work.id });
  const seed: Seed = {
    areas: [work, home],
    events: [weekly, exceptionOf(weekly, timed("2026-03-10", "10:00", 60), { areaId: home.id, title: "Sync at home" }), event("Home party", timed("2026-03-12", "19:00", 60), { areaId: home.id })],
    tasks: [task("File taxes", { areaId: work.id, due: { kind: "date", date: "2026-03-20" } }), task("Done work", { areaId: work.id, completedAt: today })],
    notes: [newNote({ title: "Plan", areaId: work.id, now: 1 }), newNote({ title: "", areaId: work.id, now: 2 }), newNote({ title: "Home note", areaId: home.id, now: 3 })],
  };

  it("shows the area's next occurrences, open tasks and notes; the add row files by tag", async () => {
    const page = await open(`/areas/${work.id}`, seed);
    await eventually(async () =>
      expect(await pageGroups(page)).toEqual([
        // Today's occurrence moved to Home leaves; next week's is the series' first here.
        ["Upcoming events", "1", ["Weekly sync"]],
        ["Tasks", "1", ["File taxes"]],
        ["Notes", "2", ["Plan", "Untitled"]],
      ]),
    );
    expect(await page.locator(".page-title").innerText()).toBe("Work");
    expect(await page.locator(".item-row", { hasText: "File taxes" }).locator(".item-row-meta").innerText()).toBe("Mar 20");
    expect(await page.locator('a.item-row[href$="' + seed.notes![0]!.id + '"]').count()).toBe(1);

    const add = page.getByRole("textbox", { name: "Add a task" });
    for (const line of ["Call Bob #HOME tomorrow 9am", "Plan trip #nowhere"]) {
      await add.fill(line);
      await add.press("Enter");
      await eventually(async () => expect(await add.inputValue()).toBe(""));
    }
    await eventually(async () => expect((await pageGroups(page))[1]).toEqual(["Tasks", "2", ["File taxes", "Plan trip"]]));
    expect(await page.locator(".item-row-selected").count()).toBe(0);
    await saveScreenshot(page, "area-light");
    await page.close();
    const rows = await query(suite.context!, "SELECT title, area_id, due_date, due_at FROM tasks WHERE title IN ('Call Bob', 'Plan trip') ORDER BY title");
    expect(rows.map((row) => [row["title"], row["area_id"]])).toEqual([
      ["Call Bob", home.id],
      ["Plan trip", work.id],
    ]);
    expect(rows[0]!["due_at"]).toBe(at("2026-03-11", "09:00"));
  });

  it("deletes the area from its menu, goes to Today, and the area waits in the Trash", async () => {
    const page = await open(`/areas/${work.id}`, seed, "dark");
    await page.getByRole("button", { name: "Area actions" }).click();
    const item = page.getByRole("menuitem", { name: "Delete area" });
    await item.waitFor();
    await saveScreenshot(page, "area-menu-dark");
    await item.click();
    await eventually(() => expect(new URL(page.url()).pathname).toBe("/today"));
    await page.goto("/trash");
    await eventually(async () => expect(await pageGroups(page)).toEqual([["Deleted", "1", ["Work"]]]));
    expect(await page.locator(".trash-kind").allInnerTexts()).toEqual(["Area"]);
    await page.goto("/tasks");
    await eventually(async () => expect(await pageGroups(page)).toEqual([["No area", "1", ["File taxes"]]]));
  });

  it("shows only a plain line for an unknown id", async () => {
    const page = await open("/areas/not-an-area", seed);
    expect(await visibleText(page, ".empty-line")).toBe("This area does not exist.");
    expect(await page.locator(".page-header").count()).toBe(0);
  });
});

describe("Tasks", () => {
  const work = area("Work");
  const seed: Seed = {
    areas: [work],
    tasks: [
      task("Loose end"),
      task("Report", { areaId: work.id, due: { kind: "date", date: "2026-03-12" } }),
      task("Orphan", { areaId: "gone" }),
      task("Shipped", { areaId: work.id, completedAt: today - day }),
    ],
  };

  it("lists open or done tasks by area and adds in the quick-add language", async () => {
    const page = await open("/tasks", seed);
    await eventually(async () =>
      expect(await pageGroups(page)).toEqual([
        ["Work", "1", ["Report"]],
        ["No area", "2", ["Loose end", "Orphan"]],
      ]),
    );
    const show = page.getByRole("radiogroup", { name: "Show" });
    expect(await show.getByRole("radio", { checked: true }).innerText()).toBe("Open");
    const add = page.getByRole("textbox", { name: "Add a task" });
    await add.fill("Buy milk #WORK friday");
    await add.press("Enter");
    await eventually(async () => expect((await pageGroups(page))[0]).toEqual(["Work", "2", ["Report", "Buy milk"]]));
    await saveScreenshot(page, "tasks-open-light");

    await show.getByRole("radio", { name: "Done" }).click();
    await eventually(async () => expect(await pageGroups(page)).toEqual([["Work", "1", ["Shipped"]]]));
    expect(await add.count()).toBe(0);
    await page.locator(".item-row", { hasText: "Shipped" }).getByRole("checkbox").click();
    await eventually(async () => expect(await visibleText(page, ".empty-line")).toBe("No completed tasks."));
    await page.goto("/upcoming");
    await page.goto("/tasks");
    await eventually(async () => expect(await page.getByRole("radio", { checked: true }).innerText()).toBe("Open"));
  });

  it("never writes an impossible date", async () => {
    const page = await open("/tasks", {}, "dark");
    await eventually(async () => expect(await visibleText(page, ".empty-line")).toBe("No open tasks."));
    const add = page.getByRole("textbox", { name: "Add a task" });
    await add.fill("Pay rent 2/30");
    await add.press("Enter");
    await eventually(async () => expect(await add.inputValue()).toBe(""));
    await saveScreenshot(page, "tasks-added-dark");
    await page.close();
    const rows = await query(suite.context!, "SELECT title, due_date, due_at FROM tasks");
    expect(rows.length).toBe(1);
    expect(rows[0]!["due_date"] ?? rows[0]!["due_at"]).toBeNull();
  });
});

describe("Trash", () => {
  const garden = area("Garden");
  const deletedAt = today - 2 * day;
  const series = event("Book club", timed("2026-02-03", "19:00", 60), { recurrence: "FREQ=WEEKLY", deletedAt });
  const together = exceptionOf(series, timed("2026-03-10", "19:00", 60), { title: "Book club at Ann's", deletedAt });
  const before = exceptionOf(series, timed("2026-03-17", "19:00", 60), { status: "cancelled", deletedAt: deletedAt - 3_600_000 });
  const seed: Seed = {
    areas: [{ ...garden, deletedAt: today - day }],
    events: [series, together, before],
    tasks: [task("Rake leaves", { areaId: garden.id }), task("Old", { deletedAt: today - 30 * day }), task("Recent", { deletedAt: today - 29 * day - 3_600_000 })],
    notes: [{ ...newNote({ title: "", now: 1 }), deletedAt: today - 3 * day }],
  };

  it("lists the last 30 days, restores a series with its exceptions and an area with its tasks", async () => {
    const page = await open("/trash", seed);
    await eventually(async () => expect(await pageGroups(page)).toEqual([["Deleted", "4", ["Garden", "Book club", "Untitled", "Recent"]]]));
    expect(await page.locator(".page-subtitle").innerText()).toBe("Items are removed after 30 days");
    expect(await page.locator(".item-row-meta").allInnerTexts()).toEqual(["29 days left", "28 days left", "27 days left", "1 days left"]);
    await saveScreenshot(page, "trash-light");

    await page.locator(".item-row", { hasText: "Garden" }).getByRole("button", { name: "Restore" }).click();
    await page.locator(".item-row", { hasText: "Book club" }).getByRole("button", { name: "Restore" }).click();
    await eventually(async () => expect((await pageGroups(page))[0]![2]).toEqual(["Untitled", "Recent"]));
    await page.goto("/tasks");
    await eventually(async () => expect(await pageGroups(page)).toEqual([["Garden", "1", ["Rake leaves"]]]));
    await page.goto("/upcoming");
    await eventually(async () => expect((await pageGroups(page)).map(([title, , rows]) => [title, rows])).toEqual([["Today · Tue, March 10", ["Book club at Ann's"]]]));
    await page.close();
    const rows = await query(suite.context!, "SELECT id, deleted_at FROM events");
    const deletion = new Map(rows.map((row) => [row["id"], row["deleted_at"]]));
    expect([deletion.get(series.id), deletion.get(together.id), deletion.get(before.id)]).toEqual([null, null, before.deletedAt]);
  });

  it("says when the Trash is empty, in the dark", async () => {
    const page = await open("/trash", {}, "dark");
    expect(await visibleText(page, ".empty-line")).toBe("Trash is empty.");
    await saveScreenshot(page, "trash-empty-dark");
  });
});
