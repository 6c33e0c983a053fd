import { useCallback } from "react";
import type { Task } from "../database/entities";
import type { Occurrence } from "../recurrence/expand";
import { useSave } from "../sync/useSave";
import { showErrorToast } from "../ui/toasts";
import { selectItem } from "../ui/uiState";
import { toggleTaskDone } from "./timelineActions";

/** What the rows of a list page do when ticked or opened; a failed tick shows its error. */
export function useTaskRowActions(timeZone: string): {
  toggleTask(task: Task): void;
  openTask(task: Task): void;
  openOccurrence(occurrence: Occurrence): void;
} {
  const save = useSave();
  const toggleTask = useCallback(
    (task: Task) => void toggleTaskDone({ task, timeZone, save }).catch(showErrorToast),
    [timeZone, save],
  );
  const openTask = useCallback((task: Task) => selectItem({ kind: "task", taskId: task.id }), []);
  const openOccurrence = useCallback((occurrence: Occurrence) => selectItem({ kind: "event", occurrence }), []);
  return { toggleTask, openTask, openOccurrence };
}
