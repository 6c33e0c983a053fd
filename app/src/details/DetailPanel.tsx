// The side panel that edits the selected task or event occurrence, beside every page of the main window.
import { X } from "lucide-react";
import { useCallback, useLayoutEffect, useRef, type RefObject } from "react";
import { localTimeZone } from "../recurrence/dates";
import { useEvents, useTasks } from "../sync/liveQuery";
import { useAreas } from "../tasks/areas";
import { unlessMalformed } from "../tasks/dayView";
import { IconButton } from "../ui/IconButton";
import { selectItem, uiStore, useSelection, type Selection } from "../ui/uiState";
import { EventForm } from "./EventForm";
import { eventFormValues } from "./eventFormValues";
import { TaskForm } from "./TaskForm";
import "./details.css";

/** Focus goes back to where it was when the panel opened, unless the user has moved it elsewhere. */
function useFocusReturn(panel: RefObject<HTMLElement | null>): void {
  useLayoutEffect(() => {
    const opener = document.activeElement;
    return () => {
      const focused = document.activeElement;
      const isFocusInPanel = focused === null || focused === document.body || (panel.current?.contains(focused) ?? false);
      if (isFocusInPanel && opener instanceof HTMLElement && opener !== document.body && opener.isConnected) {
        opener.focus({ preventScroll: true });
      }
    };
  }, [panel]);
}

function OpenPanel({ selection }: { selection: Selection }) {
  const events = useEvents();
  const tasks = useTasks();
  const areas = useAreas();
  const panel = useRef<HTMLElement>(null);
  useFocusReturn(panel);
  // A later selection made while a save was under way stays open.
  const closeIfStill = useCallback(() => {
    if (uiStore.get().selection === selection) selectItem(undefined);
  }, [selection]);
  if (events === undefined || tasks === undefined || areas === undefined) return null;
  const timeZone = localTimeZone();

  let heading: string;
  let form = null;
  if (selection.kind === "event") {
    const { occurrence } = selection;
    heading = "Event";
    if (unlessMalformed(() => eventFormValues(occurrence.event, occurrence.timing, timeZone)) !== undefined) {
      form = (
        <EventForm
          key={`${occurrence.seriesId}|${occurrence.recurrenceId}`}
          occurrence={occurrence}
          events={events}
          areas={areas}
          timeZone={timeZone}
          onClose={closeIfStill}
        />
      );
    }
  } else {
    heading = "Task";
    const task = tasks.find((candidate) => candidate.id === selection.taskId);
    if (task !== undefined) {
      // Any saved change of the task, from anywhere, starts the form again from the stored task.
      form = <TaskForm key={`${task.id}|${task.updatedAt ?? 0}`} task={task} areas={areas} timeZone={timeZone} onClose={closeIfStill} />;
    }
  }
  return (
    <aside ref={panel} className="detail-panel" aria-label="Details">
      <header className="detail-header">
        <h2 className="detail-heading">{heading}</h2>
        <IconButton icon={X} label="Close" onClick={() => selectItem(undefined)} />
      </header>
      {form}
    </aside>
  );
}

export function DetailPanel() {
  const selection = useSelection();
  if (selection === undefined) return null;
  return <OpenPanel selection={selection} />;
}
