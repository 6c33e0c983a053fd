// Test-only page, built apart from the application: the real scope prompt mounted on this tab's
// browser database, with a daily series whose third occurrence the test edits or deletes through
// `window.__scopePage`.
import "../../../src/ui/tokens.css";
import "../../../src/ui/kit.css";
import { createRoot } from "react-dom/client";
import { openBrowserDatabase } from "../../../src/database/browserAdapter";
import type { Event } from "../../../src/database/entities";
import { runMigrations } from "../../../src/database/migrations";
import { rowToEvent } from "../../../src/database/rowMapping";
import type { DatabaseAdapter } from "../../../src/database/types";
import { dateTimeToMs } from "../../../src/recurrence/dates";
import { expandSeries } from "../../../src/recurrence/expand";
import { deleteOccurrence, editOccurrence, type OccurrenceEditResult } from "../../../src/repeating/occurrenceEdits";
import { ScopePrompt } from "../../../src/repeating/ScopePrompt";
import { createSave } from "../../../src/sync/save";
import { writeLocal } from "../../../src/sync/writePath";

export interface ScopePage {
  /** Starts an edit of the third occurrence; its result is kept in `results` once it settles. */
  editThird(title: string): void;
  deleteThird(): void;
  results: string[];
  titles(): Promise<string[]>;
  outboxCount(): Promise<number>;
}

declare global {
  interface Window {
    __scopePage?: ScopePage;
    __scopePageFailure?: string;
  }
}

const zone = "Europe/Berlin";
const seriesStart = dateTimeToMs("2026-03-08", "09:00", zone);
const series: Event = {
  id: "series-1",
  createdAt: seriesStart,
  updatedAt: seriesStart,
  source: "local",
  title: "Stand-up",
  timing: { kind: "timed", start: seriesStart, end: seriesStart + 1_800_000, timeZone: zone },
  recurrence: "FREQ=DAILY",
  status: "confirmed",
  reminders: [],
};

async function readEvents(db: DatabaseAdapter): Promise<Event[]> {
  return (await db.query("SELECT * FROM events ORDER BY id")).flatMap((row) => rowToEvent(row) ?? []);
}

async function startPage(): Promise<void> {
  const element = document.getElementById("root")!;
  try {
    const opened = await openBrowserDatabase();
    if (!opened.ok) throw new Error(`database: ${opened.reason}`);
    const db = opened.adapter;
    await runMigrations(db);
    const save = createSave(async (writes) => {
      await writeLocal(db, writes, { deviceId: "page-device", actor: "page-user" });
    });
    await save.events([series]);
    // The occurrence on 10 March of whichever series has it now (after a split, the new one).
    const thirdOccurrence = async () => {
      const events = await readEvents(db);
      const from = dateTimeToMs("2026-03-10", "00:00", zone);
      const exceptions = events.filter((event) => event.seriesId !== undefined);
      const occurrence = events
        .filter((event) => event.seriesId === undefined)
        .flatMap((stored) => expandSeries({ series: stored, exceptions, range: { start: from, end: from + 86_400_000 }, timeZone: zone }))[0];
      if (occurrence === undefined) throw new Error("no occurrence on 10 March");
      return { events, occurrence };
    };
    const settle = (result: Promise<OccurrenceEditResult>) =>
      void result.then(
        (value) => page.results.push(value),
        (failure: unknown) => page.results.push(`failed: ${String(failure)}`),
      );
    const page: ScopePage = {
      results: [],
      editThird(title) {
        settle(thirdOccurrence().then(({ events, occurrence }) => editOccurrence({ events, occurrence, patch: { title }, save })));
      },
      deleteThird() {
        settle(thirdOccurrence().then(({ events, occurrence }) => deleteOccurrence({ events, occurrence, save })));
      },
      titles: async () => (await readEvents(db)).map((event) => `${event.title}${event.status === "cancelled" ? " (cancelled)" : ""}`),
      outboxCount: async () => Number((await db.query("SELECT COUNT(*) AS n FROM outbox"))[0]!["n"]),
    };
    createRoot(element).render(
      <main style={{ padding: 24 }}>
        <p>Stand-up, daily at 09:00</p>
        <ScopePrompt />
      </main>,
    );
    window.__scopePage = page;
  } catch (failure) {
    window.__scopePageFailure = failure instanceof Error ? failure.message : String(failure);
    element.textContent = window.__scopePageFailure;
  }
}

void startPage();
