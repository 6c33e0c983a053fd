import { useCallback, useMemo, useState } from "react";
import { localTimeZone, dayOf } from "../recurrence/dates";
import { AddRow } from "../rows/AddRow";
import { EmptyLine, PageFrame, PageHeader } from "../rows/pageFurniture";
import { TaskGroups } from "../rows/TaskRows";
import { useTasks } from "../sync/liveQuery";
import { useSave } from "../sync/useSave";
import { addTaskLine } from "../tasks/addTaskLine";
import { useAreas } from "../tasks/areas";
import { isCompleted, isNotDeleted } from "../tasks/dayView";
import { groupTasksByArea } from "../tasks/taskGroups";
import { useTaskRowActions } from "../tasks/useTaskRowActions";
import { SegmentedControl } from "../ui/controls";
import { useSelection } from "../ui/uiState";

type TaskView = "open" | "done";

const viewOptions = [
  { value: "open", label: "Open" },
  { value: "done", label: "Done" },
] as const;

const noItems: never[] = [];

export function TasksPage() {
  const tasks = useTasks();
  const areas = useAreas();
  const save = useSave();
  const selection = useSelection();
  const [view, setView] = useState<TaskView>("open");
  const timeZone = localTimeZone();
  // Taken at render: the rows' overdue marks follow the next render, not a timer.
  const today = dayOf(Date.now(), timeZone);
  const { toggleTask, openTask } = useTaskRowActions(timeZone);

  const groups = useMemo(() => {
    const shown = (tasks ?? noItems).filter((task) => isNotDeleted(task) && isCompleted(task) === (view === "done"));
    return groupTasksByArea(shown, areas ?? noItems).map((group) => ({ ...group, count: group.tasks.length, rows: group.tasks }));
  }, [tasks, areas, view]);
  const addTask = useCallback(
    (text: string) => addTaskLine({ text, areas: areas ?? noItems, fallbackAreaId: undefined, timeZone, save }),
    [areas, timeZone, save],
  );

  const selectedTaskId = selection?.kind === "task" ? selection.taskId : undefined;
  const header = (
    <PageHeader title="Tasks" actions={<SegmentedControl label="Show" value={view} options={viewOptions} onChange={setView} />} />
  );

  return (
    <PageFrame header={header}>
      {tasks !== undefined && areas !== undefined && groups.length === 0 && (
        <EmptyLine>{view === "open" ? "No open tasks." : "No completed tasks."}</EmptyLine>
      )}
      <TaskGroups
        groups={groups}
        timeZone={timeZone}
        today={today}
        shouldShowDate
        selectedTaskId={selectedTaskId}
        onToggle={toggleTask}
        onOpen={openTask}
      />
      {view === "open" && <AddRow placeholder="Add a task" onAdd={addTask} />}
    </PageFrame>
  );
}
