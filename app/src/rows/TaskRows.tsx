import type { Task } from "../database/entities";
import { TaskRow, taskRowHeight, type TaskRowProps } from "./ItemRows";
import { VirtualRows } from "./VirtualRows";

/** A list page's task rows, of any length: a long one draws only the rows near the visible part. */
export function TaskRows({
  tasks,
  selectedTaskId,
  ...rowProps
}: { tasks: readonly Task[]; selectedTaskId: string | undefined } & Omit<TaskRowProps, "task" | "isSelected">) {
  return (
    <VirtualRows
      items={tasks}
      rowHeight={taskRowHeight}
      keyOf={(task) => task.id}
      renderRow={(task) => <TaskRow task={task} isSelected={task.id === selectedTaskId} {...rowProps} />}
    />
  );
}
