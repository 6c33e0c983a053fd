import type { Note } from "../database/entities";
import { rowToNote } from "../database/rowMapping";
import { useLiveQuery, useTableRows, type LiveQuery } from "../sync/liveQuery";

/** Every stored note, trashed ones too; nothing while the first load runs. */
export function useNotes(): Note[] | undefined {
  return useTableRows({ table: "notes", toEntity: rowToNote });
}

export const noteSnippetsQuery: LiveQuery<ReadonlyMap<string, string>> = {
  tables: ["notes"],
  key: "note-snippets",
  load: async (db) => {
    const snippets = new Map<string, string>();
    for (const row of await db.query("SELECT id, body_text FROM notes")) {
      const { id, body_text: bodyText } = row;
      if (typeof id === "string" && typeof bodyText === "string") snippets.set(id, snippetOf(bodyText));
    }
    return snippets;
  },
};

/** The first line that is not blank, as it stands. */
export function snippetOf(bodyText: string): string {
  return bodyText.split(/\r?\n/).find((line) => line.trim() !== "") ?? "";
}

export function useNoteSnippets(): ReadonlyMap<string, string> | undefined {
  return useLiveQuery(noteSnippetsQuery);
}
