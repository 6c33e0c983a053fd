import type { Area, Event, Note, Task, Timing } from "../database/entities";
import { msToDate } from "../recurrence/dates";
import { recurrenceIdOf } from "../recurrence/expand";
import type { Theme } from "../shell/theme";
import type { Selection } from "../ui/uiState";
import { normalizedQuery, searchItems, type SearchResult } from "./searchItems";

export interface PaletteItem {
  id: string;
  label: string;
  hint: string;
  run(): void;
}

export interface PaletteActions {
  go(path: string): void;
  select(selection: Selection): void;
  openQuickAdd(): void;
  setTheme(theme: Theme): void;
}

export const paletteResultLimit = 8;

function weekOf(date: string): string {
  return `/calendar/week/${date}`;
}

/** The day an event's own timing starts on, in the user's zone. */
function startDateOf(timing: Timing, timeZone: string): string {
  return timing.kind === "allDay" ? timing.startDate : msToDate(timing.start, timeZone);
}

function commandItems({ areas, today, actions }: { areas: readonly Area[]; today: string; actions: PaletteActions }): PaletteItem[] {
  const { go, openQuickAdd, setTheme } = actions;
  const commands: PaletteItem[] = [
    { id: "go-today", label: "Go to Today", hint: "g t", run: () => go("/today") },
    { id: "go-upcoming", label: "Go to Upcoming", hint: "g u", run: () => go("/upcoming") },
    { id: "go-calendar", label: "Go to Calendar", hint: "g c", run: () => go(weekOf(today)) },
    { id: "go-tasks", label: "Go to Tasks", hint: "g k", run: () => go("/tasks") },
    { id: "go-notes", label: "Go to Notes", hint: "g n", run: () => go("/notes") },
    { id: "go-trash", label: "Go to Trash", hint: "", run: () => go("/trash") },
    { id: "go-settings", label: "Open Settings", hint: "", run: () => go("/settings/appearance") },
    { id: "quick-add", label: "Quick add", hint: "c", run: openQuickAdd },
    { id: "theme-light", label: "Theme: Light", hint: "", run: () => setTheme("light") },
    { id: "theme-dark", label: "Theme: Dark", hint: "", run: () => setTheme("dark") },
    { id: "theme-system", label: "Theme: System", hint: "", run: () => setTheme("system") },
  ];
  for (const area of areas) {
    commands.push({ id: `area:${area.id}`, label: `Go to ${area.name}`, hint: "Area", run: () => go(`/areas/${area.id}`) });
  }
  return commands;
}

function resultItem(result: SearchResult, timeZone: string, { go, select }: PaletteActions): PaletteItem {
  switch (result.kind) {
    case "note": {
      const { note } = result;
      return { id: `note:${note.id}`, label: note.title === "" ? "Untitled" : note.title, hint: "Note", run: () => go(`/notes/${note.id}`) };
    }
    case "task": {
      const { task } = result;
      return { id: `task:${task.id}`, label: task.title, hint: "Task", run: () => select({ kind: "task", taskId: task.id }) };
    }
    case "event": {
      const { event } = result;
      const { timing } = event;
      return {
        id: `event:${event.id}`,
        label: event.title,
        hint: "Event",
        run: () => {
          go(weekOf(startDateOf(timing, timeZone)));
          // A series opens at its first occurrence.
          select({ kind: "event", occurrence: { seriesId: event.id, recurrenceId: recurrenceIdOf(timing), event, timing } });
        },
      };
    }
  }
}

/**
 * The palette's rows for a query: with none, every command; else the notes, tasks and events
 * found by title, then the commands whose label contains it.
 */
export function buildPaletteItems({
  query,
  areas,
  events,
  tasks,
  notes,
  timeZone,
  now,
  ...actions
}: {
  query: string;
  areas: readonly Area[];
  events: readonly Event[];
  tasks: readonly Task[];
  notes: readonly Note[];
  timeZone: string;
  now: number;
} & PaletteActions): PaletteItem[] {
  const commands = commandItems({ areas, today: msToDate(now, timeZone), actions });
  const needle = normalizedQuery(query);
  if (needle === "") return commands;
  const found = searchItems({ query: needle, events, tasks, notes, limit: paletteResultLimit });
  return [
    ...found.map((result) => resultItem(result, timeZone, actions)),
    ...commands.filter((command) => command.label.toLowerCase().includes(needle)),
  ];
}
