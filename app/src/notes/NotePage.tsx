import type { Editor } from "@tiptap/react";
import { ExternalLink, Pin, Trash2 } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import type * as Y from "yjs";
import type { Note } from "../database/entities";
import type { EditableField, Save } from "../sync/save";
import { useSave } from "../sync/useSave";
import { IconButton } from "../ui/IconButton";
import { useBodyTextSync } from "./bodyText";
import { NoteEditor } from "./NoteEditor";
import { useLinkedTaskChecks, useNoteEditorHooks } from "./useNoteEditorHooks";

export const titleSaveDelayMs = 400;

let titleToFocus: string | undefined;

/** The next page of this note starts with its title field focused. */
export function focusTitleWhenOpened(noteId: string): void {
  titleToFocus = noteId;
}

/** Writes only the given fields over the freshest stored row, so no stale field comes back. */
function saveFields(save: Save, note: Note, fields: Partial<Note>, changed: EditableField<Note>[]): Promise<void> {
  return save.notes([{ edit: { ...note, ...fields }, changed }]);
}

/**
 * The note's title: its own state, saved 400 ms after the last key and at once on unmount.
 * `takePending` hands a scheduled title to another write instead of saving it alone.
 */
function useTitleField(note: Note, save: Save) {
  const [title, setTitle] = useState(note.title);
  const latestNote = useRef(note);
  latestNote.current = note;
  const pending = useRef<{ title: string; timer: ReturnType<typeof setTimeout> } | undefined>(undefined);

  const flush = () => {
    const scheduled = pending.current;
    if (scheduled === undefined) return;
    clearTimeout(scheduled.timer);
    pending.current = undefined;
    saveFields(save, latestNote.current, { title: scheduled.title, updatedAt: Date.now() }, ["title", "updatedAt"]).catch(
      () => {},
    );
  };

  useEffect(() => flush, []);

  return {
    title,
    change(next: string) {
      setTitle(next);
      if (pending.current !== undefined) clearTimeout(pending.current.timer);
      pending.current = { title: next, timer: setTimeout(flush, titleSaveDelayMs) };
    },
    takePending(): string | undefined {
      const scheduled = pending.current;
      if (scheduled === undefined) return undefined;
      clearTimeout(scheduled.timer);
      pending.current = undefined;
      return scheduled.title;
    },
  };
}

export function NotePage({
  note,
  doc,
  onTrashed,
  onOpenInWindow,
}: {
  note: Note;
  doc: Y.Doc;
  onTrashed: () => void;
  onOpenInWindow?: () => void;
}) {
  const save = useSave();
  const titleField = useTitleField(note, save);
  const isTrashing = useRef(false);
  const [editor, setEditor] = useState<Editor | undefined>(undefined);
  useBodyTextSync(note.id, doc);
  const hooks = useNoteEditorHooks({ note });
  useLinkedTaskChecks(note.id, editor);

  const togglePin = () => {
    saveFields(save, note, { isPinned: !note.isPinned, updatedAt: Date.now() }, ["isPinned", "updatedAt"]).catch(() => {});
  };

  const trash = () => {
    if (isTrashing.current) return;
    isTrashing.current = true;
    const now = Date.now();
    const pendingTitle = titleField.takePending();
    const fields: Partial<Note> = { deletedAt: now, updatedAt: now, ...(pendingTitle !== undefined && { title: pendingTitle }) };
    const changed: EditableField<Note>[] = ["deletedAt", "updatedAt", ...(pendingTitle !== undefined ? (["title"] as const) : [])];
    saveFields(save, note, fields, changed).then(onTrashed, () => {
      isTrashing.current = false;
      // The typed title was handed to the failed trash; it still deserves its own save.
      if (pendingTitle !== undefined) {
        saveFields(save, note, { title: pendingTitle, updatedAt: Date.now() }, ["title", "updatedAt"]).catch(() => {});
      }
    });
  };

  return (
    <div className="note-page">
      <div className="note-toolbar" role="toolbar" aria-label="Note">
        {onOpenInWindow !== undefined && <IconButton icon={ExternalLink} label="Open in new window" onClick={onOpenInWindow} />}
        <IconButton icon={Pin} label={note.isPinned ? "Unpin note" : "Pin note"} aria-pressed={note.isPinned} onClick={togglePin} />
        <IconButton icon={Trash2} label="Move note to Trash" onClick={trash} />
      </div>
      <input
        className="note-title"
        aria-label="Note title"
        placeholder="Untitled"
        value={titleField.title}
        autoFocus={titleToFocus === note.id}
        onFocus={() => {
          if (titleToFocus === note.id) titleToFocus = undefined;
        }}
        onChange={(event) => titleField.change(event.target.value)}
      />
      <NoteEditor doc={doc} hooks={hooks} onEditor={setEditor} />
    </div>
  );
}
