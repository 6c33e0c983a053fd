import type { Editor } from "@tiptap/core";
import { useEffect, useMemo, useRef } from "react";
import type { Note } from "../database/entities";
import { useLiveQuery } from "../sync/liveQuery";
import { useServices } from "../sync/ServicesProvider";
import { useSave } from "../sync/useSave";
import { showToast } from "../ui/toasts";
import { checkedByTaskId } from "./checklistToTask";
import { isMentionEntityType } from "./mention";
import type { NoteEditorHooks } from "./noteEditorHooks";
import { ensureNoteLink, searchMentionTargets } from "./noteLinks";
import { convertToTask, linkedTasksQuery, taskItemChanged } from "./noteTasks";

export const newerContentMessage = "This note uses content from a newer version. Editing is paused.";

/** What the note's editor asks of the data; failures are not shown, the menu keeps its last items. */
export function useNoteEditorHooks({ note }: { note: Note }): NoteEditorHooks {
  const { db } = useServices();
  const save = useSave();
  // Once per page, however often the note row changes.
  const hasWarned = useRef(false);
  return useMemo<NoteEditorHooks>(
    () => ({
      searchMentions: (query) => searchMentionTargets(db, note.id, query),
      mentioned: (candidate) => {
        if (!isMentionEntityType(candidate.type)) return;
        ensureNoteLink({ db, save, note, target: { type: candidate.type, id: candidate.id }, kind: "mention" }).catch(() => {});
      },
      convertToTask: (item) => {
        convertToTask({ db, save, note, item }).catch(() => {});
      },
      taskItemChanged: (item) => {
        taskItemChanged({ db, save, item }).catch(() => {});
      },
      unknownContent: () => {
        if (hasWarned.current) return;
        hasWarned.current = true;
        showToast({ message: newerContentMessage });
      },
    }),
    [db, save, note],
  );
}

/** Ticks and unticks the note's checklist items as their tasks are completed and reopened anywhere. */
export function useLinkedTaskChecks(noteId: string, editor: Editor | undefined): void {
  const linked = useLiveQuery(linkedTasksQuery(noteId));
  useEffect(() => {
    if (editor === undefined || editor.isDestroyed || linked === undefined) return;
    // Items already in step are skipped here, so a note with many tasks is not walked once per task.
    const checked = checkedByTaskId(editor.state.doc);
    for (const { id, isDone } of linked) {
      const isChecked = checked.get(id);
      if (isChecked !== undefined && isChecked !== isDone) editor.commands.setTaskItemChecked(id, isDone);
    }
  }, [editor, linked]);
}
