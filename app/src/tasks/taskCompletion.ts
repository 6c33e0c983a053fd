// Completion and reopening write only the completion fields, on top of the freshest stored row.
import type { Task } from "../database/entities";
import type { Save } from "../sync/save";

export async function saveTaskCompletion({ task, now, save }: { task: Task; now: number; timeZone: string; save: Save }): Promise<void> {
  if (task.completedAt !== undefined) return;
  await save.tasks([{ ...task, completedAt: now, updatedAt: now }], { changed: ["completedAt", "updatedAt"] });
}

export async function saveTaskReopening({ task, now, save }: { task: Task; now: number; save: Save }): Promise<void> {
  const { completedAt: _dropped, ...open } = task;
  await save.tasks([{ ...open, updatedAt: now }], { changed: ["completedAt", "updatedAt"] });
}
