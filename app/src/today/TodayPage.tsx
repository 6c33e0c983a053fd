import { useCallback, useMemo } from "react";
import type { Task } from "../database/entities";
import { TimeGrid } from "../calendar/TimeGrid";
import { useNow } from "../calendar/useNow";
import { dayOf, localTimeZone } from "../recurrence/dates";
import { formatDayLabel } from "../recurrence/englishDates";
import { AddRow } from "../rows/AddRow";
import { EmptyLine, PageHeader } from "../rows/pageFurniture";
import { TaskGroups } from "../rows/TaskRows";
import type { RowGroup } from "../rows/VirtualRows";
import { useEvents } from "../sync/liveQuery";
import { newTask } from "../sync/newEntities";
import { useSave } from "../sync/useSave";
import { useAreas } from "../tasks/areas";
import { dayBounds, listOccurrences, todayBuckets, toTimelineItems } from "../tasks/dayView";
import { useTimelineActions } from "../tasks/timelineActions";
import { useTodayTasks } from "../tasks/todayTasks";
import { showErrorToast } from "../ui/toasts";
import { selectItem, useSelection } from "../ui/uiState";
import { scheduleDroppedTask } from "./scheduleDrop";
import { useTaskDrag, type Drop } from "./taskDrag";
import "./today.css";

const noItems: never[] = [];

export function TodayPage() {
  const events = useEvents();
  const areas = useAreas();
  const save = useSave();
  const selection = useSelection();
  const now = useNow();
  const timeZone = localTimeZone();
  // Every derivation is keyed on today, so the page moves on by itself after midnight.
  const today = dayOf(now, timeZone);
  const tasks = useTodayTasks(today, timeZone);

  const dates = useMemo(() => [today], [today]);
  const occurrences = useMemo(
    () => listOccurrences({ events: events ?? noItems, range: dayBounds(today, timeZone), timeZone }),
    [events, today, timeZone],
  );
  // Made apart, so the tasks' answer leaves the event items (and the blocks drawn from them) as they were.
  const eventItems = useMemo(
    () => toTimelineItems({ occurrences, tasks: noItems, areas: areas ?? noItems, timeZone, includeDueTasks: false }),
    [occurrences, areas, timeZone],
  );
  const taskItems = useMemo(
    () => toTimelineItems({ occurrences: noItems, tasks: tasks ?? noItems, areas: areas ?? noItems, timeZone, includeDueTasks: false }),
    [tasks, areas, timeZone],
  );
  const items = useMemo(() => (taskItems.length === 0 ? eventItems : [...eventItems, ...taskItems]), [eventItems, taskItems]);
  const hasScheduledTasks = useMemo(() => items.some((item) => item.kind === "task" && !item.isAllDay), [items]);
  const buckets = useMemo(() => todayBuckets({ tasks: tasks ?? noItems, today, timeZone }), [tasks, today, timeZone]);
  const actions = useTimelineActions({ events, timeZone });
  const { onToggleTask } = actions;

  const openTask = useCallback((task: Task) => selectItem({ kind: "task", taskId: task.id }), []);
  const toggleTask = useCallback((task: Task) => void onToggleTask(task), [onToggleTask]);
  const addTask = useCallback(
    async (text: string) => {
      const task = newTask({ title: text.trim(), due: { kind: "date", date: today }, now: Date.now() });
      try {
        await save.tasks([task]);
      } catch (failure) {
        showErrorToast(failure);
        throw failure;
      }
    },
    [save, today],
  );

  const dropTask = useCallback(
    (task: Task, drop: Drop) =>
      void scheduleDroppedTask({ task, date: drop.date, offsetPx: drop.offsetY, timeZone, save }).catch(showErrorToast),
    [save, timeZone],
  );
  const startTaskDrag = useTaskDrag({ onDrop: dropTask });

  const selectedTaskId = selection?.kind === "task" ? selection.taskId : undefined;
  const isEmpty =
    tasks !== undefined &&
    buckets.overdue.length === 0 &&
    buckets.dueToday.length === 0 &&
    buckets.doneToday.length === 0 &&
    !hasScheduledTasks;
  const groups = useMemo(() => {
    const all: RowGroup<Task>[] = [
      { key: "overdue", title: "Overdue", count: buckets.overdue.length, rows: buckets.overdue },
      { key: "today", title: "Today", count: buckets.dueToday.length, rows: buckets.dueToday },
      { key: "done", title: "Done today", count: buckets.doneToday.length, rows: buckets.doneToday },
    ];
    return all.filter((group) => group.rows.length > 0);
  }, [buckets]);
  return (
    <div className="page">
      <PageHeader title="Today" subtitle={formatDayLabel(today)} />
      <div className="today-body">
        <section className="today-list" aria-label="Today's tasks">
          <AddRow placeholder="Add a task for today" onAdd={addTask} />
          <TaskGroups
            groups={groups}
            timeZone={timeZone}
            today={today}
            shouldShowDate={false}
            selectedTaskId={selectedTaskId}
            onToggle={toggleTask}
            onOpen={openTask}
            onPointerDown={startTaskDrag}
          />
          {isEmpty && <EmptyLine>Nothing else for today.</EmptyLine>}
        </section>
        <section className="today-timetable" aria-label="Timetable">
          <TimeGrid
            dates={dates}
            items={items}
            timeZone={timeZone}
            now={now}
            onOpen={actions.onOpen}
            onCreate={actions.onCreate}
            onChange={actions.onChange}
            onToggleTask={actions.onToggleTask}
          />
        </section>
      </div>
    </div>
  );
}
