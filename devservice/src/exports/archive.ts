// What a user's export archive holds: the account, devices, every synced table as rows, and note documents.
import * as Y from "yjs";
import type { AccountStore } from "../store/accounts.js";
import type { NoteStore } from "../store/noteStore.js";
import type { SyncStore } from "../store/syncStore.js";
import { SYNCED_TABLES } from "../wire/tables.js";
import { buildZip, type ZipEntry } from "./zip.js";

const json = (value: unknown): Uint8Array => new TextEncoder().encode(`${JSON.stringify(value, null, 2)}\n`);

export function buildExportArchive(
  stores: { accounts: AccountStore; sync: SyncStore; notes: NoteStore },
  userId: string,
  now: number,
): Uint8Array {
  const user = stores.accounts.userById(userId);
  if (!user) throw new Error("unknown user");
  const entries: ZipEntry[] = [
    { name: "account.json", data: json({ email: user.email, createdAt: user.createdAt, exportedAt: now }) },
    {
      name: "devices.json",
      data: json(stores.accounts.activeDevices(userId).map(({ id, name, platform, createdAt, lastSeenAt }) => ({ id, name, platform, createdAt, lastSeenAt }))),
    },
  ];
  for (const table of SYNCED_TABLES) entries.push({ name: `${table}.json`, data: json(stores.sync.rowsOf(userId, table)) });
  for (const noteId of stores.notes.noteIds(userId)) {
    // One merged Yjs update per note: the document as the service holds it.
    entries.push({ name: `notes/${noteId}.yjs`, data: Y.mergeUpdates(stores.notes.updates(userId, noteId)) });
  }
  return buildZip(entries, new Date(now));
}
