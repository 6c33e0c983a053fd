// Checking a task off or on, saved in one call: only the completion fields of the task are written,
// on top of the freshest stored row, and a next task another device already made is left as it is.
import type { Task } from "../database/entities";
import { completeTask, reopenTask } from "../recurrence/taskRepeat";
import type { Save, SaveEntry } from "../sync/save";

/** Completes (done) or reopens the task; false when there was nothing to change. */
export async function saveTaskDone({
  save,
  task,
  done,
  now,
  timeZone,
}: {
  save: Save;
  task: Task;
  done: boolean;
  now: number;
  timeZone: string;
}): Promise<boolean> {
  const [changed, next] = done ? completeTask({ task, now, timeZone }) : reopenTask({ task, now });
  if (changed === undefined) return false;
  const entries: SaveEntry<Task>[] = [{ edit: changed, changed: ["completedAt", "updatedAt"] }];
  if (next !== undefined) entries.push({ derived: next, whenStored: [] });
  await save.tasks(entries);
  return true;
}
