import type { Area, Task } from "../database/entities";

export interface TaskGroup {
  key: string;
  title: string;
  tasks: Task[];
}

export const noAreaGroupKey = "none";

/**
 * One group per live area, in the order given, then "No area" for tasks without a live area (none,
 * deleted or unknown). Empty groups are dropped and tasks keep the order given.
 */
export function groupTasksByArea(tasks: readonly Task[], areas: readonly Area[]): TaskGroup[] {
  const groups = new Map<string, TaskGroup>(areas.map((area) => [area.id, { key: area.id, title: area.name, tasks: [] }]));
  const noArea: TaskGroup = { key: noAreaGroupKey, title: "No area", tasks: [] };
  for (const task of tasks) {
    const group = task.areaId === undefined ? undefined : groups.get(task.areaId);
    (group ?? noArea).tasks.push(task);
  }
  return [...groups.values(), noArea].filter((group) => group.tasks.length > 0);
}
