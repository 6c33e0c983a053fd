import type { Note } from "../database/entities";
import { newEntityId } from "../recurrence/ids";

/** A new, unpinned note as the notes list and quick add create it. */
export function newNote({ title, areaId, now }: { title: string; areaId?: string; now: number }): Note {
  return {
    id: newEntityId(),
    ...(areaId !== undefined && { areaId }),
    title,
    isPinned: false,
    createdAt: now,
    updatedAt: now,
    source: "local",
  };
}
