import { describe, expect, it } from "vitest";
import * as Y from "yjs";
import { migratedDatabases } from "../../tests/sync/databases";
import type { RowValues } from "../database/cells";
import { areaToRow, eventToRow, linkToRow, noteToRow, taskToRow } from "../database/rowMapping";
import type { DatabaseAdapter } from "../database/types";
import { localExportText } from "./localExport";

const openDatabase = migratedDatabases("local-export");
const T = 1_700_000_000_000;

async function insert(db: DatabaseAdapter, table: string, values: RowValues): Promise<void> {
  const names = Object.keys(values);
  await db.exec(
    `INSERT INTO ${table} (${names.join(", ")}) VALUES (${names.map(() => "?").join(", ")})`,
    names.map((name) => values[name] ?? null),
  );
}

/** Two edits of one note, stored as the separate updates a session would write. */
function noteUpdates(): Uint8Array[] {
  const doc = new Y.Doc();
  const updates: Uint8Array[] = [];
  doc.on("update", (update: Uint8Array) => updates.push(update));
  const fragment = doc.getXmlFragment("default");
  const heading = new Y.XmlElement("heading");
  heading.setAttribute("level", 1 as unknown as string);
  heading.insert(0, [new Y.XmlText("Plan")]);
  fragment.insert(0, [heading]);
  const paragraph = new Y.XmlElement("paragraph");
  const text = new Y.XmlText();
  paragraph.insert(0, [text]);
  fragment.insert(1, [paragraph]);
  text.insert(0, "Buy milk");
  return updates;
}

describe("localExportText", () => {
  it("writes an empty database as five empty lists, indented by two", async () => {
    const db = await openDatabase();
    expect(await localExportText(db, T)).toBe(
      `{\n  "schemaVersion": 1,\n  "exportedAt": ${T},\n  "areas": [],\n  "events": [],\n  "tasks": [],\n  "notes": [],\n  "links": []\n}`,
    );
  });

  it("writes every kind with its keys in order, keeps deleted rows and drops rows never created", async () => {
    const db = await openDatabase();
    const base = { createdAt: T, updatedAt: T + 1, source: "local" };
    await insert(db, "areas", areaToRow({ id: "a1", ...base, name: "Home", color: "green", sortKey: "a0" }));
    await insert(db, "events", {
      ...eventToRow({
        id: "e1",
        ...base,
        externalId: "ext-1",
        title: "Standup",
        timing: { kind: "timed", start: T, end: T + 900_000, timeZone: "Europe/Berlin" },
        recurrence: "FREQ=DAILY",
        status: "confirmed",
        reminders: [{ kind: "beforeStart", minutes: 10, sound: "bell" }],
      }),
      reminders: '[{"minutes":10,"kind":"beforeStart","sound":"bell"},{"kind":"later"}]',
    });
    await insert(db, "tasks", taskToRow({
      id: "t1",
      ...base,
      deletedAt: T + 5,
      areaId: "a1",
      title: "Pay rent",
      completedAt: T + 2,
      due: { kind: "date", date: "2024-01-31" },
      repeatFrom: "due",
      sortKey: "b0",
      reminders: [],
    }));
    await insert(db, "tasks", { ...taskToRow({ id: "t0", ...base, title: "half", repeatFrom: "due", sortKey: "", reminders: [] }), created_at: 0 });
    await insert(db, "notes", noteToRow({ id: "n1", ...base, title: "Plan", isPinned: true }));
    await insert(db, "notes", noteToRow({ id: "n2", ...base, title: "Empty", isPinned: false }));
    await insert(db, "links", linkToRow({ id: "l1", ...base, from: { type: "note", id: "n1" }, to: { type: "task", id: "t1" }, kind: "mention" }));
    for (const update of noteUpdates())
      await db.exec("INSERT INTO note_updates (note_id, data, created_at) VALUES (?, ?, ?)", ["n1", update, T]);
    await db.exec("INSERT INTO note_updates (note_id, data, created_at) VALUES (?, ?, ?)", ["gone", noteUpdates()[0]!, T]);

    const text = await localExportText(db, T + 10);
    expect(text).toBe(`{
  "schemaVersion": 1,
  "exportedAt": ${T + 10},
  "areas": [
    {
      "id": "a1",
      "createdAt": ${T},
      "updatedAt": ${T + 1},
      "source": "local",
      "name": "Home",
      "color": "green",
      "sortKey": "a0"
    }
  ],
  "events": [
    {
      "id": "e1",
      "createdAt": ${T},
      "updatedAt": ${T + 1},
      "source": "local",
      "externalId": "ext-1",
      "title": "Standup",
      "timing": {
        "kind": "timed",
        "start": ${T},
        "end": ${T + 900_000},
        "timeZone": "Europe/Berlin"
      },
      "recurrence": "FREQ=DAILY",
      "status": "confirmed",
      "reminders": [
        {
          "kind": "beforeStart",
          "minutes": 10,
          "sound": "bell"
        },
        {
          "kind": "opaque",
          "json": "{\\"kind\\":\\"later\\"}"
        }
      ]
    }
  ],
  "tasks": [
    {
      "id": "t1",
      "createdAt": ${T},
      "updatedAt": ${T + 1},
      "deletedAt": ${T + 5},
      "source": "local",
      "areaId": "a1",
      "title": "Pay rent",
      "completedAt": ${T + 2},
      "due": {
        "kind": "date",
        "date": "2024-01-31"
      },
      "repeatFrom": "due",
      "sortKey": "b0",
      "reminders": []
    }
  ],
  "notes": [
    {
      "id": "n1",
      "createdAt": ${T},
      "updatedAt": ${T + 1},
      "source": "local",
      "title": "Plan",
      "isPinned": true,
      "markdown": "# Plan\\n\\nBuy milk\\n"
    },
    {
      "id": "n2",
      "createdAt": ${T},
      "updatedAt": ${T + 1},
      "source": "local",
      "title": "Empty",
      "isPinned": false,
      "markdown": ""
    }
  ],
  "links": [
    {
      "id": "l1",
      "createdAt": ${T},
      "updatedAt": ${T + 1},
      "source": "local",
      "from": {
        "type": "note",
        "id": "n1"
      },
      "to": {
        "type": "task",
        "id": "t1"
      },
      "kind": "mention"
    }
  ]
}`);
  });
});
