// The note documents' code (Yjs and its sync protocol): a window loads it with the first note it
// opens, not with its start.
export { applyUpdate, Doc } from "yjs";
export {
  appendNoteUpdate,
  compactNoteUpdates,
  handleSyncMessage,
  loadNoteUpdates,
  syncStep1Message,
  updateMessage,
} from "./noteDocuments";
