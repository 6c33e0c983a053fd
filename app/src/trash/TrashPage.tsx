import { useMemo } from "react";
import { useNow } from "../calendar/useNow";
import { useNotes } from "../notes/useNotes";
import { EmptyLine, ListGroup, PageFrame, PageHeader } from "../rows/pageFurniture";
import { useEvents, useTasks } from "../sync/liveQuery";
import { useSave } from "../sync/useSave";
import { useAreaRows } from "../tasks/areas";
import { Button } from "../ui/controls";
import { showErrorToast } from "../ui/toasts";
import { trashDaysLeft, trashEntries } from "./trashEntries";
import "./trash.css";

export function TrashPage() {
  const events = useEvents();
  const tasks = useTasks();
  const notes = useNotes();
  const areas = useAreaRows();
  const save = useSave();
  const now = useNow();
  const isLoaded = events !== undefined && tasks !== undefined && notes !== undefined && areas !== undefined;

  const entries = useMemo(
    () => (isLoaded ? trashEntries({ events, tasks, notes, areas, now, save }) : []),
    [isLoaded, events, tasks, notes, areas, now, save],
  );

  return (
    <PageFrame header={<PageHeader title="Trash" subtitle="Items are removed after 30 days" />}>
      {isLoaded && entries.length === 0 && <EmptyLine>Trash is empty.</EmptyLine>}
      {entries.length > 0 && (
        <ListGroup title="Deleted" count={entries.length}>
          {entries.map((entry) => (
            <div key={entry.key} className="item-row">
              <span className="trash-kind">{entry.kind}</span>
              <span className="item-row-title">{entry.title}</span>
              <span className="item-row-meta">{trashDaysLeft(entry.deletedAt, now)} days left</span>
              <Button variant="quiet" onClick={() => void entry.restore().catch(showErrorToast)}>
                Restore
              </Button>
            </div>
          ))}
        </ListGroup>
      )}
    </PageFrame>
  );
}
