// Script that the desktop tests place into a running window of the real program: it drives the
// desktop adapter over the window's own bridge, so the adapter contract and cross-window changes
// are checked against the real shell and its SQLite connections.
import { openDesktopDatabase } from "../../src/database/desktopAdapter";
import { runMigrations } from "../../src/database/migrations";
import type { DatabaseAdapter } from "../../src/database/types";
import { runAdapterContract } from "../support/adapterContract";
import { mountLiveTasks } from "../browser/liveSync/liveTasks";
import type { ContractResult } from "../support/adapterContract";
import type { Task } from "../../src/database/entities";
import { mountReminderHook, saveTasks } from "./reminderProbe";

interface Probe {
  runContract(): Promise<ContractResult[]>;
  /** Opens this window's adapter (migrated when asked) and records what its listener hears. */
  open(options?: { migrate?: boolean }): Promise<void>;
  adapter?: DatabaseAdapter;
  /** Every table set reported to this window's change listener since it was opened. */
  changes: string[][];
  /** Mounts the live task list (window.__liveSync) on a connection of this window's own. */
  mountLiveTasks(): Promise<void>;
  /** Saves tasks through the write path on a connection of this window's own. */
  saveTasks(tasks: Task[]): Promise<void>;
  /** Mounts the reminder hook on a connection of this window's own. */
  mountReminders(): Promise<void>;
}

declare global {
  interface Window {
    __probe?: Probe;
  }
}

const probe: Probe = {
  changes: [],
  async runContract() {
    return runAdapterContract(await openDesktopDatabase(), { failureStyle: "text", caseTimeoutMs: 10_000 });
  },
  async open({ migrate = false } = {}) {
    const adapter = await openDesktopDatabase();
    if (migrate) await runMigrations(adapter);
    adapter.onChange((tables) => probe.changes.push([...tables].sort()));
    probe.adapter = adapter;
  },
  async mountLiveTasks() {
    const element = document.createElement("div");
    element.id = "live-tasks";
    document.body.append(element);
    mountLiveTasks(element, await openDesktopDatabase());
  },
  async saveTasks(tasks) {
    await saveTasks(await openDesktopDatabase(), tasks);
  },
  async mountReminders() {
    mountReminderHook(await openDesktopDatabase());
  },
};

window.__probe = probe;
