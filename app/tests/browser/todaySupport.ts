// The Today page's browser tests: the app and the database test page built together on one origin,
// contexts with a fixed zone and clock, and seeding through the test page's local write path.
import type { BrowserContext, Page } from "playwright-core";
import type { Area, Event, Note, Task } from "../../src/database/entities";
import { onDatabasePage } from "./accountsSupport";

export interface Seed {
  areas?: Area[];
  events?: Event[];
  tasks?: Task[];
  notes?: Note[];
}

/** Saves the items through the local write path on the database page (the app's pages must be closed). */
export function seedDatabase(context: BrowserContext, seed: Seed): Promise<void> {
  return onDatabasePage(context, (page) =>
    page.evaluate(async ({ areas = [], events = [], tasks = [], notes = [] }) => {
      const save = window.__harness!.save!;
      await save.areas(areas);
      await save.events(events);
      await save.tasks(tasks);
      await save.notes(notes);
    }, seed),
  );
}

/** The Today list's groups as [title, count, row titles]. */
export function listGroups(page: Page): Promise<[string, string, string[]][]> {
  return page.locator(".today-list .list-group").evaluateAll((groups) =>
    groups.map((group) => [
      group.querySelector(".list-group-title")!.firstChild!.textContent ?? "",
      group.querySelector(".list-group-count")!.textContent ?? "",
      [...group.querySelectorAll(".item-row-title")].map((title) => title.textContent ?? ""),
    ]),
  );
}

export function timetableTitles(page: Page): Promise<string[]> {
  return page.locator(".today-timetable").locator(".grid-block-title, .grid-chip").allInnerTexts();
}
