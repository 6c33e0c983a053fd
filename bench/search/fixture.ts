// A heavy user's data for the palette: 20 areas, 10,000 tasks, 2,000 notes and 1,000 events whose
// titles are made of everyday words, so a query matches a few items, many or none.
import type { Area, Event, Note, Task } from "../../app/src/database/entities";
import { dateTimeToMs } from "../../app/src/recurrence/dates";

export const benchZone = "Europe/Berlin";
export const benchNow = dateTimeToMs("2026-03-10", "09:30", benchZone);

const words = [
  "plan", "review", "call", "garden", "budget", "quarterly", "report", "dentist", "groceries", "invoice",
  "team", "sync", "draft", "letter", "school", "trip", "book", "flight", "repair", "bike",
  "taxes", "meeting", "notes", "ideas", "project", "launch", "design", "kitchen", "paint", "fence",
];
const colors = ["purple", "blue", "orange", "red", "green", "teal", "pink", "indigo"];

const base = (id: string) => ({ id, createdAt: 1, updatedAt: 1, source: "local" });
const pad = (n: number) => String(n).padStart(5, "0");

/** Two or three words picked by a fixed sequence, the same on every run. */
function titleOf(seed: number): string {
  let state = (seed * 2654435761) >>> 0;
  const next = (): string => {
    state = (state * 1103515245 + 12345) >>> 0;
    return words[(state >>> 8) % words.length]!;
  };
  const first = next();
  const title = `${first[0]!.toUpperCase()}${first.slice(1)} ${next()}`;
  return seed % 3 === 0 ? `${title} ${next()}` : title;
}

export function paletteAreas(): Area[] {
  return Array.from({ length: 20 }, (_, index) => ({ ...base(`area-${pad(index)}`), name: `Area ${titleOf(90_000 + index)}`, color: colors[index % colors.length]!, sortKey: pad(index) }));
}

/** The last item of each kind carries this word, so a page can tell when a whole list has loaded. */
export const lastItemWord = "sentinel";
const titleAt = (index: number, count: number, seed: number) => (index === count - 1 ? `${lastItemWord} ${titleOf(seed)}` : titleOf(seed));

export function paletteTasks(): Task[] {
  return Array.from({ length: 10_000 }, (_, index) => ({
    ...base(`task-${pad(index)}`), title: titleAt(index, 10_000, index), repeatFrom: "due", sortKey: pad(index), reminders: [], ...(index % 4 === 0 && { completedAt: benchNow }),
  }));
}

export function paletteNotes(): Note[] {
  return Array.from({ length: 2_000 }, (_, index) => ({ ...base(`note-${pad(index)}`), title: index % 25 === 0 ? "" : titleAt(index, 2_000, 20_000 + index), isPinned: index < 3 }));
}

export function paletteEvents(): Event[] {
  return Array.from({ length: 1_000 }, (_, index) => {
    const start = benchNow + index * 3_600_000;
    return {
      ...base(`event-${pad(index)}`), title: titleAt(index, 1_000, 40_000 + index), timing: { kind: "timed", start, end: start + 1_800_000, timeZone: benchZone },
      status: "confirmed", reminders: [], ...(index % 10 === 0 && { recurrence: "FREQ=WEEKLY" }),
    } satisfies Event;
  });
}

/**
 * What the benchmark types: a query that narrows to a handful of rows letter by letter and is
 * erased again, and one that matches nothing, so every title is read on each keystroke.
 */
export const typedQueries = ["quarterly review", "xylophone"];
