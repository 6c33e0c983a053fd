// The list pages' browser tests: a signed-in, offline app in Berlin on a fixed clock, seeded
// through the database test page, and their groups as drawn.
import type { Browser, BrowserContext, Page } from "playwright-core";
import { signedInContext } from "./offlineApp";
import type { Seed } from "./todaySupport";

export const berlin = "Europe/Berlin";

export async function openListPage(
  browser: Browser,
  origin: string,
  path: string,
  seed: Seed,
  { now = "2026-03-10T09:30:00+01:00", colorScheme = "light" }: { now?: string; colorScheme?: "light" | "dark" } = {},
): Promise<{ context: BrowserContext; page: Page }> {
  const context = await signedInContext(browser, origin, { timezoneId: berlin, now, colorScheme, seed });
  const page = await context.newPage();
  await page.goto(path);
  await page.locator(".page").first().waitFor({ timeout: 60_000 });
  return { context, page };
}

/** The page's groups as [title, count or "", row titles]. */
export function pageGroups(page: Page): Promise<[string, string, string[]][]> {
  return page.locator(".page-column .list-group").evaluateAll((groups) =>
    groups.map((group) => [
      group.querySelector(".list-group-title")!.firstChild!.textContent ?? "",
      group.querySelector(".list-group-count")?.textContent ?? "",
      [...group.querySelectorAll(".item-row-title")].map((title) => title.textContent ?? ""),
    ]),
  );
}
