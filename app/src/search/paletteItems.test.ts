import { describe, expect, it } from "vitest";
import type { Area, Event, Note, Task, Timing } from "../database/entities";
import { dateTimeToMs } from "../recurrence/dates";
import { buildPaletteItems, type PaletteActions } from "./paletteItems";
import { searchItems } from "./searchItems";

const base = { createdAt: 1, updatedAt: 1, source: "local" };
const note = (id: string, title: string, fields: Partial<Note> = {}): Note => ({ ...base, id, title, isPinned: false, ...fields });
const task = (id: string, title: string, fields: Partial<Task> = {}): Task => ({
  ...base, id, title, repeatFrom: "due", sortKey: id, reminders: [], ...fields,
});
const allDay: Timing = { kind: "allDay", startDate: "2026-03-12", endDate: "2026-03-13" };
const event = (id: string, title: string, fields: Partial<Event> = {}): Event => ({
  ...base, id, title, timing: allDay, status: "confirmed", reminders: [], ...fields,
});
const area = (id: string, name: string): Area => ({ ...base, id, name, color: "blue", sortKey: id });

const notes = [note("n1", "Plan the garden"), note("n2", ""), note("n3", "Old garden notes", { deletedAt: 5 })];
const tasks = [task("t1", "Water the GARDEN"), task("t2", "Done garden work", { completedAt: 3 }), task("t3", "Gone garden", { deletedAt: 5 })];
const events = [
  event("e1", "Garden party"),
  event("e2", "Garden party (moved)", { seriesId: "e1", recurrenceId: "2026-03-19" }),
  event("e3", "Deleted garden", { deletedAt: 5 }),
];

const ids = (results: ReturnType<typeof searchItems>) =>
  results.map((result) => (result.kind === "note" ? result.note.id : result.kind === "task" ? result.task.id : result.event.id));

describe("searchItems", () => {
  it.each([
    { name: "blank", query: "   ", found: [] },
    { name: "padded and upper-case", query: "  GARDEN ", found: ["n1", "t1", "t2", "e1"] },
    { name: "notes before tasks before events, each in table order", query: "garden", found: ["n1", "t1", "t2", "e1"] },
    { name: "inner text", query: "party", found: ["e1"] },
    { name: "only an exception's title", query: "moved", found: [] },
    { name: "only deleted items", query: "gone", found: [] },
    { name: "an untitled note never", query: "untitled", found: [] },
    { name: "nothing", query: "zebra", found: [] },
  ])("$name", ({ query, found }) => {
    expect(ids(searchItems({ query, notes, tasks, events, limit: 8 }))).toEqual(found);
  });

  it("reads a reloaded list afresh", () => {
    const before = [task("t1", "Call mum"), task("t2", "Call dad")];
    expect(ids(searchItems({ query: "call", notes: [], tasks: before, events: [], limit: 8 }))).toEqual(["t1", "t2"]);
    const after = [task("t1", "Phone mum"), { ...before[1]!, deletedAt: 9 }, task("t3", "Call the bank")];
    expect(ids(searchItems({ query: "call", notes: [], tasks: after, events: [], limit: 8 }))).toEqual(["t3"]);
  });

  it("keeps the first results of the whole list, across kinds", () => {
    const manyNotes = Array.from({ length: 6 }, (_, index) => note(`n${index}`, `Garden ${index}`));
    expect(ids(searchItems({ query: "garden", notes: manyNotes, tasks, events, limit: 8 }))).toEqual([
      "n0", "n1", "n2", "n3", "n4", "n5", "t1", "t2",
    ]);
    const twenty = Array.from({ length: 20 }, (_, index) => note(`m${index}`, `Garden ${index}`));
    expect(ids(searchItems({ query: "garden", notes: twenty, tasks, events, limit: 8 }))).toEqual(twenty.slice(0, 8).map((entry) => entry.id));
  });
});

function recordingActions() {
  const calls: unknown[][] = [];
  const actions: PaletteActions = {
    go: (path) => calls.push(["go", path]),
    select: (selection) => calls.push(["select", selection]),
    openQuickAdd: () => calls.push(["quickAdd"]),
    setTheme: (theme) => calls.push(["theme", theme]),
  };
  return { calls, actions };
}

const BERLIN = "Europe/Berlin";
// Just after midnight in Berlin, still the day before in UTC: "today" is the user's.
const now = dateTimeToMs("2026-03-10", "00:30", BERLIN);
const fixedCommands = [
  ["go-today", "Go to Today", "g t"],
  ["go-upcoming", "Go to Upcoming", "g u"],
  ["go-calendar", "Go to Calendar", "g c"],
  ["go-tasks", "Go to Tasks", "g k"],
  ["go-notes", "Go to Notes", "g n"],
  ["go-trash", "Go to Trash", ""],
  ["go-settings", "Open Settings", ""],
  ["quick-add", "Quick add", "c"],
  ["theme-light", "Theme: Light", ""],
  ["theme-dark", "Theme: Dark", ""],
  ["theme-system", "Theme: System", ""],
];

describe("buildPaletteItems", () => {
  const build = (query: string, actions: PaletteActions, lists: { areas?: Area[]; events?: Event[]; tasks?: Task[]; notes?: Note[] } = {}) =>
    buildPaletteItems({ query, areas: [], events, tasks, notes, timeZone: BERLIN, now, ...lists, ...actions });

  it("lists the fixed commands, then one per area, when the query is blank, each running its action", () => {
    const { calls, actions } = recordingActions();
    const items = build(" ", actions, { areas: [area("a2", "Work"), area("a1", "Home")] });
    expect(items.map(({ id, label, hint }) => [id, label, hint])).toEqual([
      ...fixedCommands,
      ["area:a2", "Go to Work", "Area"],
      ["area:a1", "Go to Home", "Area"],
    ]);
    for (const item of items) item.run();
    expect(calls).toEqual([
      ["go", "/today"],
      ["go", "/upcoming"],
      ["go", "/calendar/week/2026-03-10"],
      ["go", "/tasks"],
      ["go", "/notes"],
      ["go", "/trash"],
      ["go", "/settings/appearance"],
      ["quickAdd"],
      ["theme", "light"],
      ["theme", "dark"],
      ["theme", "system"],
      ["go", "/areas/a2"],
      ["go", "/areas/a1"],
    ]);
  });

  it.each([
    { query: "go", labels: ["Go to Today", "Go to Upcoming", "Go to Calendar", "Go to Tasks", "Go to Notes", "Go to Trash", "Go to Work"] },
    { query: "DARK", labels: ["Theme: Dark"] },
    // Commands match by label only, never by hint or id.
    { query: "g t", labels: [] },
    { query: "theme-", labels: [] },
    { query: "area", labels: [] },
  ])("matches commands by label: $query", ({ query, labels }) => {
    const items = build(query, recordingActions().actions, { areas: [area("a2", "Work")], notes: [], tasks: [], events: [] });
    expect(items.map((item) => item.label)).toEqual(labels);
  });

  it("puts the found items above the matching commands, with their ids, labels and hints", () => {
    const items = build("o", recordingActions().actions, {
      notes: [note("n1", "Todo list"), note("n2", "")],
      tasks: [task("t1", "Book flights")],
      events: [event("e1", "Dentist appointment")],
      areas: [area("a1", "Home")],
    });
    expect(items.map(({ id, label, hint }) => [id, label, hint])).toEqual([
      ["note:n1", "Todo list", "Note"],
      ["task:t1", "Book flights", "Task"],
      ["event:e1", "Dentist appointment", "Event"],
      ...fixedCommands.filter(([, label]) => label!.toLowerCase().includes("o")),
      ["area:a1", "Go to Home", "Area"],
    ]);
  });

  it("opens a note's page, selects a task without navigating, and takes an event to the week of its own start", () => {
    const { calls, actions } = recordingActions();
    const timed: Timing = { kind: "timed", start: dateTimeToMs("2026-04-02", "00:30", BERLIN), end: dateTimeToMs("2026-04-02", "01:30", BERLIN), timeZone: "UTC" };
    const series = event("e1", "Weekly sync", { timing: timed, recurrence: "FREQ=WEEKLY" });
    const items = build("sync", actions, { notes: [note("n1", "Sync notes")], tasks: [task("t1", "Fix sync")], events: [series] });
    for (const item of items.filter((entry) => entry.hint !== "")) item.run();
    expect(calls).toEqual([
      ["go", "/notes/n1"],
      ["select", { kind: "task", taskId: "t1" }],
      // Local midnight has passed in Berlin though not yet in the event's own zone.
      ["go", "/calendar/week/2026-04-02"],
      ["select", { kind: "event", occurrence: { seriesId: "e1", recurrenceId: "2026-04-01T22:30:00Z", event: series, timing: timed } }],
    ]);
  });

  it("an all-day event goes to the week of its start date", () => {
    const { calls, actions } = recordingActions();
    const [item] = build("party", actions, { events: [event("e1", "Garden party")] });
    item!.run();
    expect(calls[0]).toEqual(["go", "/calendar/week/2026-03-12"]);
    expect(calls[1]).toEqual(["select", { kind: "event", occurrence: expect.objectContaining({ seriesId: "e1", recurrenceId: "2026-03-12" }) }]);
  });
});

