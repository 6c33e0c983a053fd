// Test-only page: the live task list of liveTasks.tsx on this tab's database, opened as start-up does.
import { openBrowserDatabase } from "../../../src/database/browserAdapter";
import { runMigrations } from "../../../src/database/migrations";
import { mountLiveTasks } from "./liveTasks";

async function start(): Promise<void> {
  const element = document.getElementById("root")!;
  try {
    const opened = await openBrowserDatabase();
    if (!opened.ok) throw new Error(`database: ${opened.reason}`);
    await runMigrations(opened.adapter);
    mountLiveTasks(element, opened.adapter);
  } catch (failure) {
    window.__liveSyncFailure = failure instanceof Error ? failure.message : String(failure);
    element.textContent = window.__liveSyncFailure;
  }
}

void start();
