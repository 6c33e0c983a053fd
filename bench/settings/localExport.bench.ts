// The local export of a large account on a real SQLite file: 20 areas, 10,000 tasks, 1,000
// events and 2,000 notes with 50 stored updates each. Time and peak memory of `localExportText`.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, expect, it } from "vitest";
import * as Y from "yjs";
import { areaToRow, eventToRow, noteToRow, taskToRow } from "../../app/src/database/rowMapping";
import type { RowValues } from "../../app/src/database/cells";
import { runMigrations } from "../../app/src/database/migrations";
import { openNodeDatabase } from "../../app/src/database/nodeAdapter";
import type { TransactionView } from "../../app/src/database/types";
import { localExportText } from "../../app/src/settings/localExport";

const T = 1_700_000_000_000;
const runs = 3;
const directory = mkdtempSync(join(tmpdir(), "orbalune-export-bench-"));
const database = openNodeDatabase(join(directory, "export.sqlite3"));
afterAll(() => {
  database.close();
  rmSync(directory, { recursive: true, force: true });
});

async function insert(view: TransactionView, table: string, values: RowValues): Promise<void> {
  const names = Object.keys(values);
  await view.exec(`INSERT INTO ${table} (${names.join(", ")}) VALUES (${names.map(() => "?").join(", ")})`, names.map((name) => values[name] ?? null));
}

/** Fifty typing bursts into one paragraph, each stored as its own update. */
function noteUpdates(index: number): Uint8Array[] {
  const doc = new Y.Doc();
  const updates: Uint8Array[] = [];
  doc.on("update", (update: Uint8Array) => updates.push(update));
  const paragraph = new Y.XmlElement("paragraph");
  const text = new Y.XmlText();
  paragraph.insert(0, [text]);
  doc.getXmlFragment("default").insert(0, [paragraph]);
  for (let edit = updates.length; updates.length < 50; edit++) text.insert(text.length, `word ${index}-${edit} `);
  doc.destroy();
  return updates;
}

async function seed(): Promise<void> {
  const db = database.adapter;
  await runMigrations(db);
  const base = (id: string) => ({ id, createdAt: T, updatedAt: T, source: "local" });
  await db.transaction(async (view) => {
    for (let a = 0; a < 20; a++) await insert(view, "areas", areaToRow({ ...base(`a${a}`), name: `Area ${a}`, color: "blue", sortKey: `a${a}` }));
    for (let t = 0; t < 10_000; t++)
      await insert(view, "tasks", taskToRow({
        ...base(`t${t}`), areaId: `a${t % 20}`, title: `Task ${t}`, due: { kind: "date", date: "2026-03-10" },
        repeatFrom: "due", sortKey: `t${t}`, reminders: [{ kind: "beforeStart", minutes: 10 }],
      }));
    for (let e = 0; e < 1_000; e++)
      await insert(view, "events", eventToRow({
        ...base(`e${e}`), title: `Event ${e}`, timing: { kind: "timed", start: T + e * 3_600_000, end: T + e * 3_600_000 + 1_800_000, timeZone: "Europe/Berlin" },
        status: "confirmed", reminders: [],
      }));
    for (let n = 0; n < 2_000; n++) {
      await insert(view, "notes", noteToRow({ ...base(`n${n}`), title: `Note ${n}`, isPinned: n % 50 === 0 }));
      for (const update of noteUpdates(n))
        await view.exec("INSERT INTO note_updates (note_id, data, created_at) VALUES (?, ?, ?)", [`n${n}`, update, T]);
    }
  });
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

it("exports the account with every note's updates replayed", async () => {
  await seed();
  const seconds: number[] = [];
  const peaks: number[] = [];
  let size = 0;
  for (let run = 0; run < runs; run++) {
    (globalThis as { gc?: () => void }).gc?.();
    const before = process.memoryUsage().heapUsed;
    let peak = before;
    const sampler = setInterval(() => (peak = Math.max(peak, process.memoryUsage().heapUsed)), 5);
    const started = performance.now();
    const text = await localExportText(database.adapter, T);
    seconds.push((performance.now() - started) / 1000);
    clearInterval(sampler);
    peak = Math.max(peak, process.memoryUsage().heapUsed);
    peaks.push((peak - before) / 2 ** 20);
    size = text.length;
    expect(text).toContain('"markdown": "word 0-');
  }
  console.log(
    `local export: ${median(seconds).toFixed(2)} s median (${Math.min(...seconds).toFixed(2)}–${Math.max(...seconds).toFixed(2)}), ` +
      `peak heap growth ${median(peaks).toFixed(0)} MiB median (${Math.min(...peaks).toFixed(0)}–${Math.max(...peaks).toFixed(0)}), ` +
      `document ${(size / 2 ** 20).toFixed(1)} MiB`,
  );
});
