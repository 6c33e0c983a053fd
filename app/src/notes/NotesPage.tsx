import { Link, Outlet, useNavigate, useParams } from "@tanstack/react-router";
import { Plus } from "lucide-react";
import { useMemo } from "react";
import type { Note } from "../database/entities";
import { EmptyLine, PageHeader } from "../rows/pageFurniture";
import { useSave } from "../sync/useSave";
import { IconButton } from "../ui/IconButton";
import { newNote } from "./newNote";
import { focusTitleWhenOpened } from "./NotePage";
import { useNoteSnippets, useNotes } from "./useNotes";
import "./notes.css";

/** Live notes, newest first; equal times keep the query's order. */
export function listedNotes(notes: readonly Note[]): Note[] {
  return notes.filter((note) => note.deletedAt === undefined).sort((a, b) => b.updatedAt - a.updatedAt);
}

export function NotesPage() {
  const notes = useNotes();
  const snippets = useNoteSnippets();
  const save = useSave();
  const navigate = useNavigate();
  const { noteId: openNoteId } = useParams({ strict: false }) as { noteId?: string };
  const rows = useMemo(() => (notes === undefined ? [] : listedNotes(notes)), [notes]);

  const createNote = () => {
    const note = newNote({ title: "", now: Date.now() });
    save.notes([note]).then(
      () => {
        focusTitleWhenOpened(note.id);
        void navigate({ to: "/notes/$noteId", params: { noteId: note.id } });
      },
      () => {},
    );
  };

  return (
    <div className="notes-split">
      <section className="notes-list-pane">
        <PageHeader title="Notes" actions={<IconButton icon={Plus} label="New note" onClick={createNote} />} />
        <ul role="list" className="notes-list">
          {rows.map((note) => {
            const snippet = snippets?.get(note.id) ?? "";
            const isActive = note.id === openNoteId;
            return (
              <li role="listitem" key={note.id}>
                <Link
                  to="/notes/$noteId"
                  params={{ noteId: note.id }}
                  className={isActive ? "notes-row notes-row-active" : "notes-row"}
                  aria-current={isActive ? "page" : undefined}
                >
                  <span className="notes-row-title">{note.title === "" ? "Untitled" : note.title}</span>
                  {snippet !== "" && <span className="notes-row-snippet">{snippet}</span>}
                </Link>
              </li>
            );
          })}
        </ul>
      </section>
      <section className="notes-detail-pane">
        <Outlet />
      </section>
    </div>
  );
}

export function NotesIndexPage() {
  return <EmptyLine>Select a note or create one.</EmptyLine>;
}
