// Saves what a typed line describes. The save comes first; the usage event only follows a save
// that succeeded, so a failed line is never counted.
import type { Area, Event, Task } from "../database/entities";
import { newNote } from "../notes/newNote";
import { isDateText } from "../recurrence/dates";
import { recurrenceIdOf } from "../recurrence/expand";
import { validateTask } from "../recurrence/taskRepeat";
import { newEvent, newTask } from "../sync/newEntities";
import type { Save } from "../sync/save";
import { trackEvent } from "../telemetry/sink";
import type { Selection } from "../ui/uiState";
import type { QuickAddItem } from "./parseQuickAdd";

export type QuickAddResult =
  | { kind: "note"; noteId: string }
  | { kind: "task"; selection: Extract<Selection, { kind: "task" }> }
  | { kind: "event"; selection: Extract<Selection, { kind: "event" }> };

/** The first area whose name matches, ignoring case; an unknown name never makes an area. */
export function areaIdFor(areaName: string | undefined, areas: readonly Area[], fallbackAreaId: string | undefined): string | undefined {
  if (areaName === undefined) return fallbackAreaId;
  const wanted = areaName.toLowerCase();
  return areas.find((area) => area.name.toLowerCase() === wanted)?.id ?? fallbackAreaId;
}

/** The last check before an event is stored: real dates, finite instants, an end after the start. */
export function eventProblems(event: Event): string[] {
  const { timing } = event;
  if (timing.kind === "allDay") {
    if (!isDateText(timing.startDate) || !isDateText(timing.endDate)) return ["the event's dates are not real dates"];
    return timing.endDate > timing.startDate ? [] : ["the event must end after it starts"];
  }
  if (!Number.isSafeInteger(timing.start) || !Number.isSafeInteger(timing.end)) return ["the event's times are not real times"];
  return timing.end > timing.start ? [] : ["the event must end after it starts"];
}

/** The task checks, and a due instant that is a real time. */
export function taskProblems(task: Task): string[] {
  const checked = validateTask(task);
  const problems = checked.ok ? [] : [...checked.errors];
  if (task.due?.kind === "time" && !Number.isSafeInteger(task.due.at)) problems.push("due time must be a real time");
  return problems;
}

function refuse(problems: readonly string[]): never {
  throw new Error(problems.join("; "));
}

export async function createQuickAddItem({
  parsed,
  areas,
  fallbackAreaId,
  now,
  save,
}: {
  parsed: QuickAddItem;
  areas: readonly Area[];
  fallbackAreaId: string | undefined;
  now: number;
  save: Save;
}): Promise<QuickAddResult> {
  const areaId = areaIdFor(parsed.areaName, areas, fallbackAreaId);
  switch (parsed.kind) {
    case "note": {
      const note = newNote({ title: parsed.title, areaId, now });
      await save.notes([note]);
      trackEvent({ name: "item_created", type: "note" });
      return { kind: "note", noteId: note.id };
    }
    case "task": {
      const task: Task = newTask({ title: parsed.title, areaId, due: parsed.due, recurrence: parsed.recurrence, now });
      const problems = taskProblems(task);
      if (problems.length > 0) refuse(problems);
      await save.tasks([task]);
      trackEvent({ name: "item_created", type: "task" });
      return { kind: "task", selection: { kind: "task", taskId: task.id } };
    }
    case "event": {
      const event = newEvent({ title: parsed.title, areaId, timing: parsed.timing, recurrence: parsed.recurrence, now });
      const problems = eventProblems(event);
      if (problems.length > 0) refuse(problems);
      await save.events([event]);
      trackEvent({ name: "item_created", type: "event" });
      const occurrence = { seriesId: event.id, recurrenceId: recurrenceIdOf(event.timing), event, timing: event.timing };
      return { kind: "event", selection: { kind: "event", occurrence } };
    }
  }
}
