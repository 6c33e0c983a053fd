// The note's plain text in the local-only body_text column, so lists show snippets without
// opening documents. Written straight through the adapter: it is never synced nor clocked.
import { useEffect } from "react";
import type * as Y from "yjs";
import type { DatabaseAdapter } from "../database/types";
import { useServices } from "../sync/ServicesProvider";
import { notePlainText } from "./noteMarkdown";

export const bodyTextDelayMs = 300;

export async function writeBodyText({ db, noteId, text }: { db: DatabaseAdapter; noteId: string; text: string }): Promise<void> {
  await db.exec("UPDATE notes SET body_text = ? WHERE id = ?", [text, noteId], [noteId]);
}

/** Writes at once, 300 ms after the last update of a burst, and on stop when one is pending. */
export function keepBodyText({ db, noteId, doc }: { db: DatabaseAdapter; noteId: string; doc: Y.Doc }): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const write = () => {
    timer = undefined;
    writeBodyText({ db, noteId, text: notePlainText(doc) }).catch(() => {});
  };
  const onUpdate = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = setTimeout(write, bodyTextDelayMs);
  };
  write();
  doc.on("update", onUpdate);
  return () => {
    doc.off("update", onUpdate);
    if (timer !== undefined) {
      clearTimeout(timer);
      write();
    }
  };
}

export function useBodyTextSync(noteId: string, doc: Y.Doc): void {
  const { db } = useServices();
  useEffect(() => keepBodyText({ db, noteId, doc }), [db, noteId, doc]);
}
