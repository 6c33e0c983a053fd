import { useEffect } from "react";
import { EmptyLine } from "../rows/pageFurniture";
import { Button } from "../ui/controls";
import { trackEvent } from "../telemetry/sink";
import { closeCurrentWindow, isDesktop, openNoteWindow } from "../shell/desktop";
import { NotePage } from "./NotePage";
import { useNoteDoc } from "./useNoteDoc";
import { useNotes } from "./useNotes";
import "./notes.css";
import "./noteMenus.css";

export function NoteView({
  noteId,
  onTrashed,
  onOpenInWindow,
}: {
  noteId: string;
  onTrashed: () => void;
  onOpenInWindow?: () => void;
}) {
  // Asked for before the note is known to exist, so the document loads alongside the list.
  const docState = useNoteDoc(noteId);
  const notes = useNotes();
  if (notes === undefined) return null;
  const note = notes.find((candidate) => candidate.id === noteId);
  if (note === undefined || note.deletedAt !== undefined) return <EmptyLine>This note does not exist.</EmptyLine>;
  if (docState.status === "opening") return null;
  if (docState.status === "failed") {
    return (
      <div className="note-failed">
        <EmptyLine>This note could not be opened.</EmptyLine>
        <Button onClick={docState.retry}>Try again</Button>
      </div>
    );
  }
  return <NotePage key={noteId} note={note} doc={docState.handle.doc} onTrashed={onTrashed} onOpenInWindow={onOpenInWindow} />;
}

export function NoteRoutePage({ noteId, onTrashed }: { noteId: string; onTrashed: () => void }) {
  useEffect(() => {
    trackEvent({ name: "note_opened" });
  }, [noteId]);
  const openInWindow = isDesktop() ? () => void openNoteWindow(noteId).catch(() => {}) : undefined;
  return <NoteView noteId={noteId} onTrashed={onTrashed} onOpenInWindow={openInWindow} />;
}

export function NoteWindowPage({ noteId }: { noteId: string }) {
  return <NoteView noteId={noteId} onTrashed={() => void closeCurrentWindow().catch(() => {})} />;
}
