// Checklist items as tasks, page side: the task a conversion makes, and ticks passed on to tasks.
import type { Note } from "../database/entities";
import { rowToTask } from "../database/rowMapping";
import type { DatabaseAdapter } from "../database/types";
import { localTimeZone } from "../recurrence/dates";
import { validateTask } from "../recurrence/taskRepeat";
import { saveTaskDone } from "../repeating/taskCompletion";
import type { LiveQuery } from "../sync/liveQuery";
import { newTask } from "../sync/newEntities";
import type { Save } from "../sync/save";
import { ensureNoteLink } from "./noteLinks";

export const untitledTaskTitle = "Untitled task";

/** Saves the task a checklist item became, then the "attached" link; a failed save adds no link. */
export async function convertToTask({
  db,
  save,
  note,
  item,
  now = Date.now(),
}: {
  db: DatabaseAdapter;
  save: Save;
  note: Pick<Note, "id" | "areaId">;
  item: { taskId: string; title: string; isChecked: boolean };
  now?: number;
}): Promise<void> {
  const task = {
    ...newTask({ areaId: note.areaId, title: item.title === "" ? untitledTaskTitle : item.title, now }),
    id: item.taskId,
    ...(item.isChecked && { completedAt: now }),
  };
  const validation = validateTask(task);
  if (!validation.ok) throw new Error(`the checklist task is not valid: ${validation.errors.join("; ")}`);
  await save.tasks([task]);
  await ensureNoteLink({ db, save, note, target: { type: "task", id: item.taskId }, kind: "attached" });
}

/**
 * Completes or reopens the item's task on its freshest row; false when the task is gone or already
 * in that state, which is what ends the exchange between item and task.
 */
export async function taskItemChanged({
  db,
  save,
  item,
  now = Date.now(),
  timeZone = localTimeZone(),
}: {
  db: DatabaseAdapter;
  save: Save;
  item: { taskId: string; isChecked: boolean };
  now?: number;
  timeZone?: string;
}): Promise<boolean> {
  const row = (await db.query("SELECT * FROM tasks WHERE id = ?", [item.taskId]))[0];
  const task = row === undefined ? undefined : rowToTask(row);
  if (task === undefined || (task.completedAt !== undefined) === item.isChecked) return false;
  return saveTaskDone({ save, task, done: item.isChecked, now, timeZone });
}

export interface LinkedTaskState {
  id: string;
  isDone: boolean;
}

/** The done state of every task a note holds as a checklist item. */
export function linkedTasksQuery(noteId: string): LiveQuery<LinkedTaskState[]> {
  return {
    tables: ["tasks", "links"],
    key: `linked-tasks:${noteId}`,
    load: async (db) =>
      (
        await db.query(
          "SELECT t.id AS id, t.done_at AS done_at FROM links l JOIN tasks t ON t.id = l.to_id\n" +
            "WHERE l.from_type = 'note' AND l.from_id = ? AND l.to_type = 'task' AND l.deleted_at IS NULL",
          [noteId],
        )
      ).flatMap(({ id, done_at }) => (typeof id === "string" ? [{ id, isDone: typeof done_at === "number" }] : [])),
  };
}
