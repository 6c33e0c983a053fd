import { useMemo } from "react";
import { useNow } from "../calendar/useNow";
import { dayOf, localTimeZone } from "../recurrence/dates";
import { EventRow } from "../rows/ItemRows";
import { TaskRows } from "../rows/TaskRows";
import { EmptyLine, ListGroup, PageFrame, PageHeader } from "../rows/pageFurniture";
import { useEvents, useTasks } from "../sync/liveQuery";
import { areaColor, useAreas } from "../tasks/areas";
import { useTaskRowActions } from "../tasks/useTaskRowActions";
import { useSelection } from "../ui/uiState";
import { upcomingDays, upcomingGroupTitle, upcomingOccurrences, upcomingTasks } from "./upcomingDays";

const noItems: never[] = [];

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
  const colorsByArea = useMemo(() => new Map((areas ?? noItems).map((area) => [area.id, areaColor(area.color)])), [areas]);

  const { toggleTask, openTask, openOccurrence } = useTaskRowActions(timeZone);

  const selectedTaskId = selection?.kind === "task" ? selection.taskId : undefined;
  const selectedOccurrence = selection?.kind === "event" ? selection.occurrence : undefined;
  const isLoaded = events !== undefined && tasks !== undefined;

  return (
    <PageFrame header={<PageHeader title="Upcoming" />}>
      {isLoaded && days.length === 0 && <EmptyLine>Nothing scheduled.</EmptyLine>}
      {days.map((day) => (
        <ListGroup key={day.date} title={upcomingGroupTitle(day.date, today)}>
          {day.occurrences.map((occurrence) => (
            <EventRow
              key={`${occurrence.seriesId}|${occurrence.recurrenceId}`}
              occurrence={occurrence}
              color={colorsByArea.get(occurrence.event.areaId ?? "") ?? areaColor(undefined)}
              timeZone={timeZone}
              isSelected={
                selectedOccurrence?.seriesId === occurrence.seriesId && selectedOccurrence.recurrenceId === occurrence.recurrenceId
              }
              onOpen={openOccurrence}
            />
          ))}
          <TaskRows
            tasks={day.tasks}
            timeZone={timeZone}
            today={today}
            shouldShowDate={false}
            selectedTaskId={selectedTaskId}
            onToggle={toggleTask}
            onOpen={openTask}
          />
        </ListGroup>
      ))}
    </PageFrame>
  );
}
