import type { MentionEntityType } from "./mention";

export interface MentionCandidate {
  type: MentionEntityType;
  id: string;
  label: string;
}

/** What the editor's extensions ask of the page; the extensions never touch the database. */
export interface NoteEditorHooks {
  searchMentions(query: string): Promise<MentionCandidate[]>;
  mentioned(candidate: MentionCandidate): void;
  convertToTask(item: { taskId: string; title: string; isChecked: boolean }): void;
  taskItemChanged(item: { taskId: string; isChecked: boolean }): void;
  unknownContent(): void;
}

/** Hooks that always call the latest page callbacks, so new callbacks never rebuild the editor. */
export function forwardingHooks(current: () => NoteEditorHooks): NoteEditorHooks {
  return {
    searchMentions: (query) => current().searchMentions(query),
    mentioned: (candidate) => current().mentioned(candidate),
    convertToTask: (item) => current().convertToTask(item),
    taskItemChanged: (item) => current().taskItemChanged(item),
    unknownContent: () => current().unknownContent(),
  };
}
