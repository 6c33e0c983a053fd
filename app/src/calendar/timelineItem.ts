import type { Task } from "../database/entities";
import type { Selection } from "../ui/uiState";

/** One block or chip of a time grid or month grid. */
export interface TimelineItem {
  key: string;
  kind: "event" | "task";
  title: string;
  color: string;
  start: number;
  end: number;
  isAllDay: boolean;
  isRecurring: boolean;
  isDone: boolean;
  task?: Task;
  selection: Selection;
}
