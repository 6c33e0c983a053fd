// Records for seeding the calendar tests, and gestures and measurements on the time grid in a real Chromium.
import type { BrowserContext, Page } from "playwright-core";
import type { Area, Event, Task, Timing } from "../../src/database/entities";
import { dateTimeToMs } from "../../src/recurrence/dates";
import { onDatabasePage } from "./accountsSupport";

const created = Date.parse("2026-03-01T00:00:00Z");
const base = { createdAt: created, updatedAt: created, source: "local" };

export function area(id: string, name: string, color: string): Area {
  return { ...base, id, name, color, sortKey: id };
}

export function event(id: string, title: string, timing: Timing, extra: Partial<Event> = {}): Event {
  return { ...base, id, title, timing, status: "confirmed", reminders: [], ...extra };
}

export function timed(start: number, end: number, timeZone = "Europe/Berlin"): Timing {
  return { kind: "timed", start, end, timeZone };
}

export function task(id: string, title: string, extra: Partial<Task> = {}): Task {
  return { ...base, id, title, repeatFrom: "due", sortKey: id, reminders: [], ...extra };
}

export function berlin(date: string, time: string): number {
  return dateTimeToMs(date, time, "Europe/Berlin");
}

export function query(context: BrowserContext, sql: string): Promise<Record<string, unknown>[]> {
  return onDatabasePage(context, (page) => page.evaluate((statement) => window.__harness!.db!.query(statement), sql));
}

export async function outboxCount(context: BrowserContext): Promise<number> {
  return Number((await query(context, "SELECT COUNT(*) AS n FROM outbox"))[0]!["n"]);
}

export function blockIn(page: Page, date: string, title: string) {
  return page.locator(`[data-drop-date="${date}"] .grid-block`, { hasText: title });
}

/** A block's place in its column: the column's date, top and height in px, and its left and width as fractions of the column. */
export async function placeOf(page: Page, title: string) {
  const block = page.locator(".grid-block", { hasText: title });
  await block.first().waitFor();
  return block.first().evaluate((element) => {
    const column = element.closest("[data-drop-date]")!;
    const outer = column.getBoundingClientRect();
    const inner = element.getBoundingClientRect();
    return {
      date: column.getAttribute("data-drop-date"),
      top: Math.round(inner.top - outer.top),
      height: Math.round(inner.height),
      left: (inner.left - outer.left) / outer.width,
      width: inner.width / outer.width,
    };
  });
}

export async function centreOf(page: Page, selector: string) {
  const box = await page.locator(selector).first().boundingBox();
  if (box === null) throw new Error(`${selector} is not shown`);
  return { x: box.x + box.width / 2, y: box.y + box.height / 2, box };
}

/** The real mouse: down, several steps past the thresholds, up. */
export async function mouseDrag(page: Page, from: { x: number; y: number }, to: { x: number; y: number }, steps = 10): Promise<void> {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps });
  await page.mouse.up();
}

/** The point 10 px inside the top of a block, after scrolling it into view. */
export async function grabPoint(page: Page, title: string, fromTop = 10) {
  const block = page.locator(".grid-block", { hasText: title }).first();
  await block.scrollIntoViewIfNeeded();
  const box = (await block.boundingBox())!;
  return { x: box.x + box.width / 2, y: box.y + fromTop, box };
}
