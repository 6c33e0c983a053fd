// The detail panel and the Today drag in the real build, signed in without a reachable service, in
// Berlin on a fixed clock, seeded through the database test page's local write path. The app's page
// is closed before the database is read, since one tab holds it.
import type { BrowserContext, Locator, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { eventually, saveScreenshot } from "./appHarness";
import { area, berlin, event, query, task, timed } from "./calendarSupport";
import { startOfflineApp, type OfflineApp } from "./offlineApp";
import type { Seed } from "./todaySupport";

const BERLIN = "Europe/Berlin";
const hourPx = 56;

let app: OfflineApp;
let context: BrowserContext | undefined;

beforeAll(async () => {
  app = await startOfflineApp();
});

afterAll(async () => {
  await app?.close();
});

afterEach(async () => {
  await context?.close();
  context = undefined;
});

async function openToday(seed: Seed, colorScheme: "light" | "dark" = "light"): Promise<Page> {
  context = await app.signedInContext({ timezoneId: "Europe/Berlin", now: "2026-03-10T09:30:00+01:00", colorScheme, seed });
  const page = await context.newPage();
  await page.goto("/today");
  await page.locator(".today-list").waitFor({ timeout: 60_000 });
  return page;
}

/** Closes the app's page and reads the database. */
async function storedRows(page: Page, sql: string): Promise<Record<string, unknown>[]> {
  await page.close();
  return query(context!, sql);
}

const panel = (page: Page) => page.getByRole("complementary", { name: "Details" });
const titleField = (page: Page) => panel(page).getByRole("textbox", { name: "Title" });
const field = (page: Page, label: string) => panel(page).getByLabel(label, { exact: true });
const selectOf = (page: Page, label: string): Locator =>
  panel(page).locator("label.detail-field").filter({ has: page.locator(".detail-field-label", { hasText: label }) }).locator("select");
const scopeDialog = (page: Page) => page.getByRole("dialog", { name: "Edit repeating event" });
const block = (page: Page, title: string) => page.locator(".today-timetable .grid-block", { hasText: title }).first();
const row = (page: Page, title: string) => page.locator(".today-list .item-row", { hasText: title }).first();

async function panelValues(page: Page): Promise<Record<string, string>> {
  return panel(page).locator("input, select").evaluateAll((controls) =>
    Object.fromEntries(
      controls.map((control) => {
        const input = control as HTMLInputElement;
        const name = input.getAttribute("aria-label") ?? input.closest("label")?.querySelector(".detail-field-label")?.textContent ?? input.type;
        return [name, input.type === "checkbox" ? String(input.checked) : input.value];
      }),
    ),
  );
}

/** The columns the latest write sent for a row. */
const lastWriteColumnsSql = (rowId: string) =>
  `SELECT json_extract(change, '$.column') AS "column" FROM outbox
   WHERE json_extract(change, '$.rowId') = '${rowId}' AND batch_id = (SELECT batch_id FROM outbox ORDER BY rowid DESC LIMIT 1)
   ORDER BY "column"`;

describe("the event form", () => {
  it("shows an all-day end inclusive, writes only a changed title, and turns all-day off at 09:00 to 10:00", async () => {
    const conference = event("e-conf", "Conference", { kind: "allDay", startDate: "2026-03-09", endDate: "2026-03-12" }, { location: "Hall 2" });
    let page = await openToday({ events: [conference] });
    await page.locator(".today-timetable .grid-chip", { hasText: "Conference" }).click();
    expect(await panel(page).locator(".detail-heading").innerText()).toBe("Event");
    expect(await panelValues(page)).toEqual({
      Title: "Conference",
      Area: "",
      checkbox: "true",
      "Start date": "2026-03-09",
      "End date": "2026-03-11",
      Repeat: "none",
      Location: "Hall 2",
    });
    await saveScreenshot(page, "details-event-light");
    await titleField(page).fill("Conference day");
    await panel(page).getByRole("button", { name: "Save" }).click();
    await panel(page).waitFor({ state: "detached" });
    await page.waitForTimeout(300);
    expect((await storedRows(page, lastWriteColumnsSql("e-conf"))).map((change) => change["column"])).toEqual(["title", "updated_at"]);

    page = await context!.newPage();
    await page.goto("/today");
    await page.locator(".today-timetable .grid-chip", { hasText: "Conference day" }).click();
    await panel(page).getByRole("checkbox", { name: "All-day" }).uncheck();
    expect(await field(page, "Start time").inputValue()).toBe("09:00");
    expect(await field(page, "End time").inputValue()).toBe("10:00");
    await panel(page).getByRole("button", { name: "Save" }).click();
    await panel(page).waitFor({ state: "detached" });
    await page.waitForTimeout(300);
    const [stored] = await storedRows(page, "SELECT all_day, start_at, end_at, tz, location FROM events WHERE id = 'e-conf'");
    expect(stored).toEqual({
      all_day: 0,
      start_at: berlin("2026-03-09", "09:00"),
      end_at: berlin("2026-03-11", "10:00"),
      tz: BERLIN,
      location: "Hall 2",
    });
  });

  it("keeps its edits when the scope question is cancelled, changes one occurrence for \"This event\", and keeps a custom rule", async () => {
    const standUp = event("e-stand", "Stand-up", timed(berlin("2026-03-01", "09:00"), berlin("2026-03-01", "09:15")), { recurrence: "FREQ=DAILY" });
    const review = event("e-review", "Review", timed(berlin("2026-03-02", "11:00"), berlin("2026-03-02", "12:00")), { recurrence: "FREQ=DAILY;INTERVAL=1" });
    let page = await openToday({ events: [standUp, review] });
    await block(page, "Stand-up").click();
    await titleField(page).fill("Daily sync");
    await panel(page).getByRole("button", { name: "Save" }).click();
    await scopeDialog(page).waitFor();
    await saveScreenshot(page, "details-scope-light");
    await scopeDialog(page).getByRole("button", { name: "Cancel" }).click();
    await scopeDialog(page).waitFor({ state: "detached" });
    expect(await titleField(page).inputValue()).toBe("Daily sync");
    await titleField(page).press("Enter");
    await scopeDialog(page).waitFor();
    await page.keyboard.press("Escape");
    await scopeDialog(page).waitFor({ state: "detached" });
    await page.waitForTimeout(200);
    expect(await titleField(page).inputValue()).toBe("Daily sync");
    await panel(page).getByRole("button", { name: "Save" }).click();
    await scopeDialog(page).getByRole("button", { name: "Save" }).click();
    await panel(page).waitFor({ state: "detached" });
    await eventually(async () => expect(await block(page, "Daily sync").isVisible()).toBe(true));

    await block(page, "Review").click();
    expect(await selectOf(page, "Repeat").evaluate((select) => [(select as HTMLSelectElement).value, [...(select as HTMLSelectElement).options].map((option) => option.text)])).toEqual([
      "custom",
      ["Does not repeat", "Every day", "Every weekday", "Every week", "Every month", "Every year", "Custom rule (kept as is)"],
    ]);
    await titleField(page).fill("Weekly review");
    await panel(page).getByRole("button", { name: "Save" }).click();
    await scopeDialog(page).getByRole("radio", { name: "All events" }).check();
    await scopeDialog(page).getByRole("button", { name: "Save" }).click();
    await panel(page).waitFor({ state: "detached" });
    await page.waitForTimeout(300);
    expect(await storedRows(page, "SELECT id, title, rrule, series_id, recurrence_id FROM events ORDER BY title")).toEqual([
      { id: expect.any(String), title: "Daily sync", rrule: null, series_id: "e-stand", recurrence_id: "2026-03-10T08:00:00Z" },
      { id: "e-stand", title: "Stand-up", rrule: "FREQ=DAILY", series_id: null, recurrence_id: null },
      { id: "e-review", title: "Weekly review", rrule: "FREQ=DAILY;INTERVAL=1", series_id: null, recurrence_id: null },
    ]);

    page = await context!.newPage();
    await page.goto("/today");
    await block(page, "Weekly review").click();
    await selectOf(page, "Repeat").selectOption("none");
    expect(await selectOf(page, "Repeat").evaluate((select) => (select as HTMLSelectElement).options.length)).toBe(6);
    await panel(page).getByRole("button", { name: "Save" }).click();
    await scopeDialog(page).getByRole("radio", { name: "All events" }).check();
    await scopeDialog(page).getByRole("button", { name: "Save" }).click();
    await panel(page).waitFor({ state: "detached" });
    await page.waitForTimeout(300);
    expect(await storedRows(page, "SELECT rrule FROM events WHERE id = 'e-review'")).toEqual([{ rrule: null }]);
  });
  it("draws the event form and its scope question in the dark, and writes nothing when cancelled", async () => {
    const standUp = event("e-dark", "Stand-up", timed(berlin("2026-03-01", "09:00"), berlin("2026-03-01", "09:15")), { recurrence: "FREQ=DAILY" });
    const page = await openToday({ events: [standUp] }, "dark");
    await block(page, "Stand-up").click();
    await titleField(page).fill("Stand-up, renamed");
    await saveScreenshot(page, "details-event-dark");
    await panel(page).getByRole("button", { name: "Save" }).click();
    await scopeDialog(page).waitFor();
    await saveScreenshot(page, "details-scope-dark");
    await scopeDialog(page).getByRole("button", { name: "Cancel" }).click();
    await scopeDialog(page).waitFor({ state: "detached" });
    expect(await titleField(page).inputValue()).toBe("Stand-up, renamed");
    expect(await storedRows(page, "SELECT title FROM events")).toEqual([{ title: "Stand-up" }]);
  });
});

describe("the task form", () => {
  const home = area("a-home", "Home", "green");
  const gone = { ...area("a-gone", "Gone", "red"), deletedAt: Date.parse("2026-03-02T00:00:00Z") };
  const today = { kind: "date" as const, date: "2026-03-10" };

  it("drops an invalid schedule, keeps a deleted area and a midnight-crossing schedule, and re-zones another zone's due", async () => {
    const lateShift = { start: berlin("2026-03-10", "23:30"), end: berlin("2026-03-11", "00:30"), timeZone: BERLIN };
    const newYorkDue = { kind: "time" as const, at: Date.parse("2026-03-10T12:00:00-04:00"), timeZone: "America/New_York" };
    const page = await openToday({
      areas: [home, gone],
      tasks: [
        task("t-invalid", "Invalid schedule", { due: today }),
        task("t-gone", "Old area", { due: today, areaId: "a-gone" }),
        task("t-late", "Late shift", { due: today, schedule: lateShift }),
        task("t-ny", "Call New York", { due: newYorkDue }),
      ],
    });
    await row(page, "Invalid schedule").click();
    expect(await panel(page).locator(".detail-heading").innerText()).toBe("Task");
    await field(page, "Schedule date").fill("2026-03-10");
    await field(page, "Schedule start").fill("10:00");
    await field(page, "Schedule end").fill("09:00");
    await saveScreenshot(page, "details-task-light");
    await panel(page).getByRole("button", { name: "Save" }).click();
    await panel(page).waitFor({ state: "detached" });

    await row(page, "Old area").click();
    expect(await selectOf(page, "Area").evaluate((select) => [(select as HTMLSelectElement).selectedOptions[0]?.text, [...(select as HTMLSelectElement).options].map((option) => option.text)])).toEqual([
      "None",
      ["None", "Home"],
    ]);
    await titleField(page).fill("Old area, renamed");
    await titleField(page).press("Enter");
    await panel(page).waitFor({ state: "detached" });

    // Scheduled today, it is on the timetable rather than in the list.
    await block(page, "Late shift").click();
    expect(await field(page, "Schedule start").inputValue()).toBe("23:30");
    await titleField(page).fill("Late shift, renamed");
    await panel(page).getByRole("button", { name: "Save" }).click();
    await panel(page).waitFor({ state: "detached" });

    await row(page, "Call New York").click();
    expect([await field(page, "Due date").inputValue(), await field(page, "Due time").inputValue()]).toEqual(["2026-03-10", "17:00"]);
    await panel(page).getByRole("button", { name: "Save" }).click();
    await panel(page).waitFor({ state: "detached" });
    await page.waitForTimeout(300);

    expect(await storedRows(page, "SELECT id, title, area_id, sched_start_at, sched_end_at, due_at, due_tz FROM tasks ORDER BY id")).toEqual([
      { id: "t-gone", title: "Old area, renamed", area_id: "a-gone", sched_start_at: null, sched_end_at: null, due_at: null, due_tz: null },
      { id: "t-invalid", title: "Invalid schedule", area_id: null, sched_start_at: null, sched_end_at: null, due_at: null, due_tz: null },
      { id: "t-late", title: "Late shift, renamed", area_id: null, sched_start_at: lateShift.start, sched_end_at: lateShift.end, due_at: null, due_tz: null },
      { id: "t-ny", title: "Call New York", area_id: null, sched_start_at: null, sched_end_at: null, due_at: newYorkDue.at, due_tz: BERLIN },
    ]);
  });

  it("keeps the rule of an undated repeating task made by quick add when it is renamed", async () => {
    const page = await openToday({});
    await page.locator("body").press("c");
    const quickAdd = page.getByRole("textbox", { name: "Quick add", exact: true });
    await quickAdd.fill("Water plants every day");
    await quickAdd.press("Enter");
    await panel(page).waitFor();
    expect(await selectOf(page, "Repeat").inputValue()).toBe("daily");
    expect(await field(page, "Due date").inputValue()).toBe("");
    await titleField(page).fill("Water the plants");
    await panel(page).getByRole("button", { name: "Save" }).click();
    await panel(page).waitFor({ state: "detached" });
    await page.waitForTimeout(300);
    expect(await storedRows(page, "SELECT title, rrule, due_date FROM tasks")).toEqual([{ title: "Water the plants", rrule: "FREQ=DAILY", due_date: null }]);
  });

  it("ignores Enter and Escape while composing, and gives the focus back on Escape", async () => {
    const page = await openToday({ tasks: [task("t-keys", "Keys", { due: today })] }, "dark");
    await row(page, "Keys").focus();
    await page.keyboard.press("Enter");
    await titleField(page).fill("Keys, edited");
    await saveScreenshot(page, "details-task-dark");
    for (const key of ["Enter", "Escape"]) {
      await titleField(page).evaluate((input, key) => {
        input.dispatchEvent(new KeyboardEvent("keydown", { key, isComposing: true, bubbles: true, cancelable: true }));
      }, key);
    }
    await page.waitForTimeout(300);
    expect(await titleField(page).inputValue()).toBe("Keys, edited");
    await page.keyboard.press("Escape");
    await panel(page).waitFor({ state: "detached" });
    expect(await page.evaluate(() => document.activeElement?.getAttribute("data-task-id"))).toBe("t-keys");
    expect(await storedRows(page, "SELECT title FROM tasks")).toEqual([{ title: "Keys" }]);
  });
});

describe("dragging a task onto the timetable", () => {
  const today = { kind: "date" as const, date: "2026-03-10" };
  const seed: Seed = {
    tasks: [
      task("t-plan", "Plan trip", { due: today }),
      task("t-overdue", "Overdue thing", { due: { kind: "date", date: "2026-03-09" } }),
      task("t-done", "Done one", { due: today, completedAt: berlin("2026-03-10", "08:00") }),
      task("t-late", "Late one", { due: today }),
    ],
    events: [event("e-lunch", "Lunch", timed(berlin("2026-03-10", "12:00"), berlin("2026-03-10", "13:00")))],
  };
  const column = (page: Page) => page.locator('.today-timetable [data-drop-date="2026-03-10"]');

  async function centreOfRow(page: Page, title: string) {
    const box = (await row(page, title).boundingBox())!;
    return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  }

  /** A point in the day column, `offsetPx` below its top (which is 00:00). */
  async function columnPoint(page: Page, offsetPx: number) {
    const box = (await column(page).boundingBox())!;
    return { x: box.x + box.width / 2, y: box.y + offsetPx };
  }

  async function watchForGhost(page: Page): Promise<void> {
    await page.evaluate(() => {
      const seen = { ghost: false };
      (window as unknown as { __ghost: typeof seen }).__ghost = seen;
      new MutationObserver(() => {
        if (document.querySelector(".task-drag-ghost") !== null) seen.ghost = true;
      }).observe(document.body, { childList: true, subtree: true });
    });
  }
  const ghostSeen = (page: Page) => page.evaluate(() => (window as unknown as { __ghost: { ghost: boolean } }).__ghost.ghost);

  async function drag(page: Page, title: string, to: { x: number; y: number }, button: "left" | "right" = "left") {
    const from = await centreOfRow(page, title);
    await page.mouse.move(from.x, from.y);
    await page.mouse.down({ button });
    await page.mouse.move(to.x, to.y, { steps: 12 });
    await page.mouse.up({ button });
  }

  it("opens a task pressed with a move under 5 px, and does nothing for a right-button drag or a release off the columns", async () => {
    const page = await openToday(seed, "dark");
    await watchForGhost(page);
    const from = await centreOfRow(page, "Plan trip");
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(from.x + 3, from.y + 3, { steps: 3 });
    await page.mouse.up();
    await panel(page).waitFor();
    expect(await titleField(page).inputValue()).toBe("Plan trip");
    await page.keyboard.press("Escape");
    await panel(page).waitFor({ state: "detached" });

    await drag(page, "Plan trip", await columnPoint(page, 11 * hourPx), "right");
    expect(await ghostSeen(page)).toBe(false);

    // Mid-drag over the list, then released there.
    const inList = await centreOfRow(page, "Late one");
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(inList.x + 40, inList.y + 60, { steps: 12 });
    await page.locator(".task-drag-ghost").waitFor();
    await saveScreenshot(page, "details-drag-dark");
    await page.mouse.up();
    await page.locator(".task-drag-ghost").waitFor({ state: "detached" });
    await page.waitForTimeout(300);
    expect(await storedRows(page, "SELECT id FROM tasks WHERE sched_start_at IS NOT NULL")).toEqual([]);
  });

  it("schedules an hour at the quarter under the pointer, over an event, for a done task and at the day's end", async () => {
    const page = await openToday(seed);
    // Over the middle of Lunch: its column's 12:30. The ghost trails the pointer by 12 and 8 px.
    const lunch = (await block(page, "Lunch").boundingBox())!;
    const overLunch = { x: lunch.x + lunch.width / 2, y: lunch.y + lunch.height / 2 };
    const from = await centreOfRow(page, "Plan trip");
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(overLunch.x, overLunch.y, { steps: 12 });
    const ghost = page.locator(".task-drag-ghost");
    expect(await ghost.innerText()).toBe("Plan trip");
    const ghostBox = (await ghost.boundingBox())!;
    expect([ghostBox.x - overLunch.x, ghostBox.y - overLunch.y]).toEqual([12, 8]);
    expect(await ghost.evaluate((element) => getComputedStyle(element).pointerEvents)).toBe("none");
    await saveScreenshot(page, "details-drag-light");
    await page.mouse.up();
    await ghost.waitFor({ state: "detached" });
    await eventually(async () => expect(await row(page, "Plan trip").count()).toBe(0));

    // Either side of 10:07½ (567 px).
    await drag(page, "Done one", await columnPoint(page, 566));
    await eventually(async () => expect(await page.locator(".today-timetable .grid-block", { hasText: "Done one" }).count()).toBe(1));
    await drag(page, "Overdue thing", await columnPoint(page, 568));
    await eventually(async () => expect(await row(page, "Overdue thing").count()).toBe(0));

    await page.locator(".today-timetable .time-grid-scroll").evaluate((scroll) => (scroll.scrollTop = scroll.scrollHeight));
    await drag(page, "Late one", await columnPoint(page, 24 * hourPx - 2));
    await eventually(async () => expect(await row(page, "Late one").count()).toBe(0));
    await page.waitForTimeout(300);

    expect(await storedRows(page, "SELECT id, due_date, done_at, sched_start_at, sched_end_at, sched_tz FROM tasks ORDER BY id")).toEqual([
      { id: "t-done", due_date: "2026-03-10", done_at: berlin("2026-03-10", "08:00"), sched_start_at: berlin("2026-03-10", "10:00"), sched_end_at: berlin("2026-03-10", "11:00"), sched_tz: BERLIN },
      { id: "t-late", due_date: "2026-03-10", done_at: null, sched_start_at: berlin("2026-03-11", "00:00"), sched_end_at: berlin("2026-03-11", "01:00"), sched_tz: BERLIN },
      { id: "t-overdue", due_date: "2026-03-09", done_at: null, sched_start_at: berlin("2026-03-10", "10:15"), sched_end_at: berlin("2026-03-10", "11:15"), sched_tz: BERLIN },
      { id: "t-plan", due_date: "2026-03-10", done_at: null, sched_start_at: berlin("2026-03-10", "12:30"), sched_end_at: berlin("2026-03-10", "13:30"), sched_tz: BERLIN },
    ]);
  });
});
