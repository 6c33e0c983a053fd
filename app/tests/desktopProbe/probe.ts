// Script that the desktop tests place into a running window of the real program: it drives the
// desktop adapter over the window's own bridge, so the adapter contract and cross-window changes
// are checked against the real shell and its SQLite connections.
import { saveRefreshToken } from "../../src/account/refreshToken";
import { openDesktopDatabase } from "../../src/database/desktopAdapter";
import { runMigrations } from "../../src/database/migrations";
import type { Area, Event, Link, Note, Task } from "../../src/database/entities";
import type { DatabaseAdapter } from "../../src/database/types";
import { searchMentionTargets } from "../../src/notes/noteLinks";
import noteStyles from "../../src/notes/notes.css?inline";
import { createSave } from "../../src/sync/save";
import { writeLocal } from "../../src/sync/writePath";
import { runAdapterContract } from "../support/adapterContract";
import { mountLiveTasks } from "../browser/liveSync/liveTasks";
import { createLargeNoteBench, type LargeNoteBench } from "../browser/noteBench/largeNoteBench";
import type { ContractResult } from "../support/adapterContract";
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
  /** Puts a refresh token into the system's secret store, as a sign-in does. */
  storeRefreshToken(token: string): Promise<void>;
  /** Saves records through the local write path on the opened adapter. */
  seed(records: { areas?: Area[]; events?: Event[]; tasks?: Task[]; notes?: Note[]; links?: Link[] }): Promise<void>;
  /** Times the mention search of each query on the opened adapter, in milliseconds. */
  timeMentionSearches(queries: string[]): Promise<number[]>;
  /** Covers the window with a host for the 1 MB note's bench, on the opened adapter. */
  mountLargeNote(): void;
  largeNote?: LargeNoteBench;
}

declare global {
  interface Window {
    __probe?: Probe;
  }
}

const probe: Probe = {
  changes: [],
  async runContract() {
    return runAdapterContract(await openDesktopDatabase(), { failureStyle: "text", caseTimeoutMs: 60_000 });
  },
  async open({ migrate = false } = {}) {
    const adapter = await openDesktopDatabase();
    if (migrate) await runMigrations(adapter);
    adapter.onChange((tables) => probe.changes.push([...tables].sort()));
    probe.adapter = adapter;
  },
  storeRefreshToken: (token) => saveRefreshToken(token),
  async seed({ areas = [], events = [], tasks = [], notes = [], links = [] }) {
    const adapter = probe.adapter;
    if (adapter === undefined) throw new Error("open the probe's adapter first");
    const save = createSave(async (writes) => {
      await writeLocal(adapter, writes, { deviceId: "probe-device", actor: "probe" });
    });
    await save.areas(areas);
    await save.events(events);
    await save.tasks(tasks);
    await save.notes(notes);
    await save.links(links);
  },
  async timeMentionSearches(queries) {
    const adapter = probe.adapter;
    if (adapter === undefined) throw new Error("open the probe's adapter first");
    const times: number[] = [];
    for (const query of queries) {
      const began = performance.now();
      await searchMentionTargets(adapter, "note-1", query);
      times.push(performance.now() - began);
    }
    return times;
  },
  mountLargeNote() {
    const adapter = probe.adapter;
    if (adapter === undefined) throw new Error("open the probe's adapter first");
    const host = document.createElement("div");
    // The main window has not loaded the notes page's styles, which the editor's layout depends on.
    const styles = document.createElement("style");
    styles.textContent = noteStyles;
    document.head.append(styles);
    host.className = "note-page";
    host.style.cssText = "position: fixed; inset: 0; z-index: 1000; overflow: auto; background: white; max-width: none;";
    document.body.append(host);
    probe.largeNote = createLargeNoteBench(adapter, host);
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
