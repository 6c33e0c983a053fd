import { Link, useNavigate } from "@tanstack/react-router";
import { Ellipsis } from "lucide-react";
import { useCallback, useMemo } from "react";
import { useNow } from "../calendar/useNow";
import type { Area } from "../database/entities";
import { useNotes } from "../notes/useNotes";
import { dayOf, localTimeZone } from "../recurrence/dates";
import { AddRow } from "../rows/AddRow";
import { EventRow } from "../rows/ItemRows";
import { TaskRows } from "../rows/TaskRows";
import { EmptyLine, ListGroup, PageFrame, PageHeader } from "../rows/pageFurniture";
import { useEvents, useTasks } from "../sync/liveQuery";
import { useSave } from "../sync/useSave";
import { addTaskLine } from "../tasks/addTaskLine";
import { areaColor, deleteArea, useAreas } from "../tasks/areas";
import { isCompleted, isNotDeleted } from "../tasks/dayView";
import { useTaskRowActions } from "../tasks/useTaskRowActions";
import { IconButton } from "../ui/IconButton";
import { Menu } from "../ui/Menu";
import { showErrorToast } from "../ui/toasts";
import { useSelection } from "../ui/uiState";
import { areaOccurrences } from "./areaOccurrences";
import "./areaPage.css";

const noItems: never[] = [];

export function AreaPage({ areaId }: { areaId: string }) {
  const areas = useAreas();
  if (areas === undefined) return null;
  // The id from the address is only ever compared with the ids of the loaded areas.
  const area = areas.find((candidate) => candidate.id === areaId);
  if (area === undefined) {
    return (
      <div className="page">
        <div className="page-scroll">
          <div className="page-column">
            <EmptyLine>This area does not exist.</EmptyLine>
          </div>
        </div>
      </div>
    );
  }
  return <AreaContent key={area.id} area={area} areas={areas} />;
}

function AreaContent({ area, areas }: { area: Area; areas: readonly Area[] }) {
  const events = useEvents();
  const tasks = useTasks();
  const notes = useNotes();
  const save = useSave();
  const navigate = useNavigate();
  const selection = useSelection();
  const now = useNow();
  const timeZone = localTimeZone();
  const today = dayOf(now, timeZone);
  const { toggleTask, openTask, openOccurrence } = useTaskRowActions(timeZone);

  const occurrences = useMemo(
    () => areaOccurrences({ events: events ?? noItems, areaId: area.id, today, timeZone }),
    [events, area.id, today, timeZone],
  );
  const areaTasks = useMemo(
    () => (tasks ?? noItems).filter((task) => task.areaId === area.id && isNotDeleted(task) && !isCompleted(task)),
    [tasks, area.id],
  );
  const areaNotes = useMemo(() => (notes ?? noItems).filter((note) => note.areaId === area.id && isNotDeleted(note)), [notes, area.id]);

  const removeArea = useCallback(() => {
    deleteArea({ area, save }).then(() => navigate({ to: "/today" }), showErrorToast);
  }, [area, save, navigate]);
  const addTask = useCallback(
    (text: string) => addTaskLine({ text, areas, fallbackAreaId: area.id, timeZone, save }),
    [areas, area.id, timeZone, save],
  );

  const selectedTaskId = selection?.kind === "task" ? selection.taskId : undefined;
  const color = areaColor(area.color);
  const actions = (
    <Menu
      label="Area actions"
      trigger={<IconButton icon={Ellipsis} label="Area actions" />}
      items={[{ label: "Delete area", isDanger: true, onSelect: removeArea }]}
    />
  );

  return (
    <PageFrame header={<PageHeader title={area.name} actions={actions} />}>
      <ListGroup title="Upcoming events" count={occurrences.length}>
        {occurrences.map((occurrence) => (
          <EventRow
            key={`${occurrence.seriesId}|${occurrence.recurrenceId}`}
            occurrence={occurrence}
            color={color}
            timeZone={timeZone}
            isSelected={false}
            onOpen={openOccurrence}
          />
        ))}
        {events !== undefined && occurrences.length === 0 && <EmptyLine>No upcoming events.</EmptyLine>}
      </ListGroup>
      <ListGroup title="Tasks" count={areaTasks.length}>
        <TaskRows
          tasks={areaTasks}
          timeZone={timeZone}
          today={today}
          shouldShowDate
          selectedTaskId={selectedTaskId}
          onToggle={toggleTask}
          onOpen={openTask}
        />
        <AddRow placeholder="Add a task" onAdd={addTask} />
      </ListGroup>
      <ListGroup title="Notes" count={areaNotes.length}>
        {areaNotes.map((note) => (
          <Link key={note.id} to="/notes/$noteId" params={{ noteId: note.id }} className="item-row">
            <span className="item-row-title">{note.title === "" ? "Untitled" : note.title}</span>
          </Link>
        ))}
        {notes !== undefined && areaNotes.length === 0 && <EmptyLine>No notes.</EmptyLine>}
      </ListGroup>
    </PageFrame>
  );
}
