import { useCallback, useEffect, useState } from "react";
import type { NoteHandle } from "../sync/noteChannel";
import { useServices } from "../sync/ServicesProvider";

export type NoteDocState = { status: "opening" } | { status: "failed"; retry: () => void } | { status: "open"; handle: NoteHandle };

type Open = (noteId: string) => Promise<NoteHandle>;

/**
 * One open per mount, id or engine, each given back exactly once: on unmount, before the next
 * open, or at once when it resolves after the page has moved on.
 */
export function holdNoteDoc(open: Open, noteId: string, onState: (state: NoteDocState) => void, retry: () => void): () => void {
  let isCurrent = true;
  let held: NoteHandle | undefined;
  onState({ status: "opening" });
  open(noteId).then(
    (handle) => {
      if (!isCurrent) {
        handle.release();
        return;
      }
      held = handle;
      onState({ status: "open", handle });
    },
    () => {
      if (isCurrent) onState({ status: "failed", retry });
    },
  );
  return () => {
    isCurrent = false;
    // After this commit's other cleanups, so the title and body text are flushed from a live document.
    if (held !== undefined) queueMicrotask(() => held?.release());
  };
}

export function useNoteDoc(noteId: string): NoteDocState {
  const { sync } = useServices();
  const [attempt, setAttempt] = useState(0);
  const [held, setHeld] = useState<{ key: string; state: NoteDocState } | undefined>(undefined);
  const retry = useCallback(() => setAttempt((count) => count + 1), []);
  // A state of the previous note or engine must never reach a page of this one.
  const key = `${noteId} ${attempt}`;
  useEffect(
    () => holdNoteDoc((id) => sync.openNote(id), noteId, (state) => setHeld({ key, state }), retry),
    [sync, noteId, attempt, retry, key],
  );
  return held?.key === key ? held.state : { status: "opening" };
}
