// Editing and deleting an event through one of its occurrences: the scope is asked for a repeating
// series, and the rows of the answer are saved in one call, so they are written together or not at all.
import type { Event } from "../database/entities";
import type { Occurrence } from "../recurrence/expand";
import { newEntityId } from "../recurrence/ids";
import type { Save } from "../sync/save";
import { applyDeleteScope, applyEditScope, type EventPatch, type Scope } from "./occurrenceRows";
import { askScope, type ScopeAction } from "./scopePrompt";

export type OccurrenceEditResult = "missing" | "cancelled" | "saved";

/** "all" at once for an event without rule text; any rule text, supported or not, is asked about. */
export function scopeFor(series: Event, action: ScopeAction): Promise<Scope | undefined> {
  if (typeof series.recurrence !== "string" || series.recurrence.trim() === "") return Promise.resolve("all");
  return askScope(action);
}

interface OccurrenceInput {
  /** Every event as the live query reads it: series and exceptions, deleted ones included. */
  events: readonly Event[];
  occurrence: Occurrence;
  save: Save;
  now?: () => number;
}

async function changeOccurrence(
  { events, occurrence, save, now = Date.now }: OccurrenceInput,
  action: ScopeAction,
  build: (series: Event, exceptions: Event[], scope: Scope, at: number) => ReturnType<typeof applyEditScope>,
): Promise<OccurrenceEditResult> {
  const series = events.find((event) => event.id === occurrence.seriesId);
  if (series === undefined) return "missing";
  const scope = await scopeFor(series, action);
  if (scope === undefined) return "cancelled";
  const exceptions = events.filter((event) => event.seriesId !== undefined);
  await save.events(build(series, exceptions, scope, now()));
  return "saved";
}

export function editOccurrence(input: OccurrenceInput & { patch: EventPatch }): Promise<OccurrenceEditResult> {
  return changeOccurrence(input, "edit", (series, exceptions, scope, now) =>
    applyEditScope({
      series,
      exceptions,
      recurrenceId: input.occurrence.recurrenceId,
      scope,
      patch: input.patch,
      now,
      newId: newEntityId,
    }),
  );
}

export function deleteOccurrence(input: OccurrenceInput): Promise<OccurrenceEditResult> {
  return changeOccurrence(input, "delete", (series, exceptions, scope, now) =>
    applyDeleteScope({ series, exceptions, recurrenceId: input.occurrence.recurrenceId, scope, now, newId: newEntityId }),
  );
}
