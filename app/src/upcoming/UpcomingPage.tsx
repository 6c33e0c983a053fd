import { useCallback, useMemo } from "react";
import type { Task } from "../database/entities";
import { useNow } from "../calendar/useNow";
import type { Occurrence } from "../recurrence/expand";
import { dayOf, localTimeZone } from "../recurrence/dates";
import { EventRow, TaskRow, taskRowHeight } from "../rows/ItemRows";
import { EmptyLine, PageFrame, PageHeader } from "../rows/pageFurniture";
import { VirtualGroups, type RowGroup } from "../rows/VirtualRows";
import { useEvents, useTasks } from "../sync/liveQuery";
import { areaColor, useAreas } from "../tasks/areas";
import { useTaskRowActions } from "../tasks/useTaskRowActions";
import { useSelection } from "../ui/uiState";
import { upcomingDays, upcomingGroupTitle, upcomingOccurrences, upcomingTasks } from "./upcomingDays";

const noItems: never[] = [];

type UpcomingRow = { kind: "event"; occurrence: Occurrence } | { kind: "task"; task: Task };

const rowKey = (row: UpcomingRow): string =>
  row.kind === "task" ? row.task.id : `${row.occurrence.seriesId}|${row.occurrence.recurrenceId}`;

export function UpcomingPage() {
  const events = useEvents();
  const tasks = useTasks();
  const areas = useAreas();
  const selection = useSelection();
  const now = useNow();
  const timeZone = localTimeZone();
  const today = dayOf(now, timeZone);

  const occurrences = useMemo(() => upcomingOccurrences({ events: events ?? noItems, today, timeZone }), [events, today, timeZone]);
  const openTasks = useMemo(() => upcomingTasks({ tasks: tasks ?? noItems, today, timeZone }), [tasks, today, timeZone]);
  const days = useMemo(() => upcomingDays({ occurrences, tasks: openTasks, today, timeZone }), [occurrences, openTasks, today, timeZone]);
  // Day headers and rows make one list, so a long page draws only what is on screen.
  const groups = useMemo(
    () =>
      days.map((day): RowGroup<UpcomingRow> => ({
        key: day.date,
        title: upcomingGroupTitle(day.date, today),
        rows: [
          ...day.occurrences.map((occurrence): UpcomingRow => ({ kind: "event", occurrence })),
          ...day.tasks.map((task): UpcomingRow => ({ kind: "task", task })),
        ],
      })),
    [days, today],
  );
  const colorsByArea = useMemo(() => new Map((areas ?? noItems).map((area) => [area.id, areaColor(area.color)])), [areas]);

  const { toggleTask, openTask, openOccurrence } = useTaskRowActions(timeZone);

  const selectedTaskId = selection?.kind === "task" ? selection.taskId : undefined;
  const selectedOccurrence = selection?.kind === "event" ? selection.occurrence : undefined;
  const isLoaded = events !== undefined && tasks !== undefined;

  const renderRow = useCallback(
    (row: UpcomingRow) =>
      row.kind === "task" ? (
        <TaskRow
          task={row.task}
          timeZone={timeZone}
          today={today}
          shouldShowDate={false}
          isSelected={row.task.id === selectedTaskId}
          onToggle={toggleTask}
          onOpen={openTask}
        />
      ) : (
        <EventRow
          occurrence={row.occurrence}
          color={colorsByArea.get(row.occurrence.event.areaId ?? "") ?? areaColor(undefined)}
          timeZone={timeZone}
          isSelected={
            selectedOccurrence?.seriesId === row.occurrence.seriesId && selectedOccurrence.recurrenceId === row.occurrence.recurrenceId
          }
          onOpen={openOccurrence}
        />
      ),
    [timeZone, today, selectedTaskId, selectedOccurrence, colorsByArea, toggleTask, openTask, openOccurrence],
  );

  return (
    <PageFrame header={<PageHeader title="Upcoming" />}>
      {isLoaded && days.length === 0 && <EmptyLine>Nothing scheduled.</EmptyLine>}
      <VirtualGroups groups={groups} rowHeight={taskRowHeight} keyOf={rowKey} renderRow={renderRow} />
    </PageFrame>
  );
}
