import { rmSync } from "node:fs";
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { migrations } from "../../src/database/migrations";
import { adapterContractCases } from "../support/adapterContract";
import type { ContractResult } from "../support/adapterContract";
import { buildHarness, harnessPath, launchBrowser, serve } from "./support";

let outDir: string;
let server: Awaited<ReturnType<typeof serve>>;
let browser: Awaited<ReturnType<typeof launchBrowser>>;
let context: BrowserContext;

beforeAll(async () => {
  outDir = await buildHarness();
  server = await serve(outDir);
  browser = await launchBrowser();
  context = browser.context;
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
  if (outDir) rmSync(outDir, { recursive: true, force: true });
});

type HarnessState = "open" | "in-another-tab" | "failed" | "done";

async function harnessState(page: Page): Promise<HarnessState> {
  await page.waitForFunction(() => window.__harness !== undefined, undefined, { timeout: 30_000 });
  const { state, error } = await page.evaluate(() => ({ state: window.__harness!.state, error: window.__harness!.error }));
  if (state === "failed") throw new Error(`the harness failed: ${error ?? ""}`);
  return state;
}

async function openPage(mode: "app" | "contract"): Promise<Page> {
  const page = await context.newPage();
  await page.goto(`${server.origin}${harnessPath}?mode=${mode}`);
  return page;
}

describe("browser adapter contract in Chromium", () => {
  let results: ContractResult[] = [];
  beforeAll(async () => {
    const page = await openPage("contract");
    expect(await harnessState(page)).toBe("done");
    results = await page.evaluate(() => window.__harness!.contract!);
    await page.close();
  });
  for (const contractCase of adapterContractCases) {
    it(contractCase.name, () => {
      const result = results.find((entry) => entry.name === contractCase.name);
      expect(result?.message).toBe("");
      expect(result?.ok).toBe(true);
    });
  }
});

describe("browser database", () => {
  it("migrates to the schema text, byte for byte, and keeps data across a reload", async () => {
    const page = await openPage("app");
    expect(await harnessState(page)).toBe("open");
    const schema = await page.evaluate(() =>
      window.__harness!.db!.query("SELECT sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY rowid"),
    );
    expect(schema.map((row) => row["sql"])).toEqual(migrations.flat().map((statement) => statement.replace(/;$/, "")));
    expect(await page.evaluate(() => window.__harness!.db!.query("PRAGMA user_version"))).toEqual([{ user_version: 2 }]);

    await page.evaluate(() =>
      window.__harness!.db!.transaction(async (view) => {
        await view.exec("INSERT INTO areas (id, created_at, name) VALUES (?, ?, ?)", ["area-reload", 1, "Kept"]);
        await view.exec("INSERT INTO note_updates (note_id, data) VALUES (?, ?)", ["n1", new Uint8Array([1, 2, 3])]);
      }),
    );
    await page.reload();
    expect(await harnessState(page)).toBe("open");
    const kept = await page.evaluate(async () => {
      const db = window.__harness!.db!;
      const areas = await db.query("SELECT id, name FROM areas WHERE id = 'area-reload'");
      const updates = await db.query("SELECT data FROM note_updates WHERE note_id = 'n1'");
      return { areas, data: Array.from(updates[0]?.["data"] as Uint8Array) };
    });
    expect(kept).toEqual({ areas: [{ id: "area-reload", name: "Kept" }], data: [1, 2, 3] });
    await page.close();
  });

  it("shows a second tab that the database is in use, and 'Try again' takes it once the first tab closes", async () => {
    const first = await openPage("app");
    expect(await harnessState(first)).toBe("open");

    const second = await openPage("app");
    expect(await harnessState(second)).toBe("in-another-tab");
    const alert = second.getByRole("alert");
    await expect(alert.getByRole("heading").textContent()).resolves.toBe("Orbalune is open in another tab");
    await expect(alert.locator(".database-in-use-text").textContent()).resolves.toBe(
      "Your notes live in this browser, and only one tab can use them at a time. Close the other tab, then try again.",
    );

    await first.close();
    await Promise.all([second.waitForEvent("load"), second.getByRole("button", { name: "Try again" }).click()]);
    expect(await harnessState(second)).toBe("open");
    expect(await second.evaluate(() => window.__harness!.db!.query("SELECT name FROM areas WHERE id = 'area-reload'"))).toEqual([
      { name: "Kept" },
    ]);
    await second.close();
  });
});
