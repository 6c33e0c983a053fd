import { useCallback } from "react";
import type { Task } from "../database/entities";
import { TaskRow, taskRowHeight, type TaskRowProps } from "./ItemRows";
import { VirtualGroups, VirtualRows, type RowGroup } from "./VirtualRows";

type SharedRowProps = { selectedTaskId: string | undefined } & Omit<TaskRowProps, "task" | "isSelected">;

const taskKey = (task: Task): string => task.id;

/** A list page's task rows, of any length: a long one draws only the rows near the visible part. */
export function TaskRows({ tasks, selectedTaskId, ...rowProps }: { tasks: readonly Task[] } & SharedRowProps) {
  return (
    <VirtualRows
      items={tasks}
      rowHeight={taskRowHeight}
      keyOf={taskKey}
      renderRow={(task) => <TaskRow task={task} isSelected={task.id === selectedTaskId} {...rowProps} />}
    />
  );
}

/** Titled groups of task rows drawn as one list, so the groups below a long one cost nothing until they are in view. */
export function TaskGroups({
  groups,
  selectedTaskId,
  timeZone,
  today,
  shouldShowDate,
  onToggle,
  onOpen,
  onPointerDown,
}: { groups: readonly RowGroup<Task>[] } & SharedRowProps) {
  const renderRow = useCallback(
    (task: Task) => (
      <TaskRow
        task={task}
        timeZone={timeZone}
        today={today}
        shouldShowDate={shouldShowDate}
        isSelected={task.id === selectedTaskId}
        onToggle={onToggle}
        onOpen={onOpen}
        onPointerDown={onPointerDown}
      />
    ),
    [timeZone, today, shouldShowDate, selectedTaskId, onToggle, onOpen, onPointerDown],
  );
  return <VirtualGroups groups={groups} rowHeight={taskRowHeight} keyOf={taskKey} renderRow={renderRow} />;
}
