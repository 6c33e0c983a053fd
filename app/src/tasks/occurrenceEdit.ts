// Moves an event occurrence. A repeating series needs the user's scope, which this window cannot ask
// yet, so only single events move.
import type { Event } from "../database/entities";
import type { Occurrence } from "../recurrence/expand";
import type { Save } from "../sync/save";

export type OccurrenceEditOutcome = "missing" | "cancelled" | "saved";

export async function editOccurrence({
  events,
  occurrence,
  patch,
  save,
}: {
  events: readonly Event[];
  occurrence: Occurrence;
  patch: Pick<Event, "timing">;
  save: Save;
}): Promise<OccurrenceEditOutcome> {
  const series = events.find((event) => event.id === occurrence.seriesId);
  if (series === undefined) return "missing";
  if (series.recurrence !== undefined) return "cancelled";
  await save.events([{ ...series, ...patch, updatedAt: Date.now() }], { changed: ["timing", "updatedAt"] });
  return "saved";
}
