// Two devices of one user in Chromium against the dev service, both on "/tasks": a task ticked on
// one device, timed on the wall clock both pages share from the click to the first frame the other
// device draws without the task's row (its save, the push, the service's relay, the other device's
// merge, live query and render).
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, expect, it } from "vitest";
import { eventually } from "../../app/tests/browser/appHarness";
import { signInByEmailLink, startServiceWorld, type ServiceWorld } from "../../app/tests/browser/accountsSupport";

const taskCount = 30;
const rounds = 15;

let world: ServiceWorld;
let browser: Browser;

beforeAll(async () => {
  world = await startServiceWorld();
  ({ browser } = world);
});

afterAll(async () => {
  await world?.stop();
});

async function deviceOnTasks(email: string): Promise<Page> {
  const context = await browser.newContext({ baseURL: world.app.origin, locale: "en-US", viewport: { width: 1280, height: 800 } });
  await context.addInitScript(() => localStorage.setItem("orbalune.onboarded", "1"));
  const page = await context.newPage();
  await signInByEmailLink(page, world.service, email);
  await page.goto("/tasks");
  await page.getByRole("textbox", { name: "Add a task" }).waitFor({ timeout: 60_000 });
  return page;
}

const drawnTasks = (page: Page) => page.locator(".item-row[data-task-id]").count();

/** Resolves with the wall-clock time of the first frame after the task's row left. */
function rowGoneAt(page: Page, taskId: string): Promise<number> {
  return page.evaluate(
    (id) =>
      new Promise<number>((resolve) => {
        const observer = new MutationObserver(() => {
          if (document.querySelector(`.item-row[data-task-id="${id}"]`) !== null) return;
          observer.disconnect();
          requestAnimationFrame(() => setTimeout(() => resolve(Date.now()), 0));
        });
        observer.observe(document.body, { childList: true, subtree: true });
      }),
    taskId,
  );
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
const percentile95 = (values: number[]) => [...values].sort((a, b) => a - b)[Math.ceil(values.length * 0.95) - 1]!;

it("a task ticked on one device leaves the other device's Tasks list", async () => {
  const email = `bench-${Date.now()}@example.com`;
  const ticking = await deviceOnTasks(email);
  const watching = await deviceOnTasks(email);
  const add = ticking.getByRole("textbox", { name: "Add a task" });
  for (let index = 1; index <= taskCount; index += 1) {
    await add.fill(`Task ${index}`);
    await add.press("Enter");
    await eventually(async () => expect(await add.inputValue()).toBe(""));
  }
  await eventually(async () => expect(await drawnTasks(watching)).toBe(taskCount), 60_000);
  await watching.waitForTimeout(1000);

  const reached: number[] = [];
  const local: number[] = [];
  for (let round = 0; round < rounds; round += 1) {
    const row = ticking.locator(".item-row[data-task-id]").first();
    const taskId = (await row.getAttribute("data-task-id"))!;
    const there = rowGoneAt(watching, taskId);
    const here = rowGoneAt(ticking, taskId);
    const clickedAt = await row.evaluate((element) => {
      const at = Date.now();
      element.querySelector<HTMLElement>("[role=checkbox], input[type=checkbox], button")!.click();
      return at;
    });
    reached.push((await there) - clickedAt);
    local.push((await here) - clickedAt);
    await watching.waitForTimeout(300);
  }
  console.log(
    `[second device bench] tick on one device to the frame without the row on the other: median ${median(reached)} ms, ` +
      `p95 ${percentile95(reached)} ms (${Math.min(...reached)}–${Math.max(...reached)}); on the ticking device itself: ` +
      `median ${median(local)} ms (${Math.min(...local)}–${Math.max(...local)}), ${rounds} rounds`,
  );
  expect(await drawnTasks(watching)).toBe(taskCount - rounds);
  await ticking.context().close();
  await watching.context().close();
});
