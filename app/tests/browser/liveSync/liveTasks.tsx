// For tests: the signed-in window's real wiring (database, sync provider with the account's engine)
// around a bare task list read through `useTasks`, with the write path and a note document
// reachable from the test through `window.__liveSync`.
import { useEffect } from "react";
import type * as Y from "yjs";
import { createRoot } from "react-dom/client";
import { readStoredAccount } from "../../../src/account/accountState";
import { accountSyncDependencies } from "../../../src/account/syncWiring";
import { DatabaseProvider } from "../../../src/database/DatabaseProvider";
import type { Area, Due, Event } from "../../../src/database/entities";
import { rowToTask } from "../../../src/database/rowMapping";
import type { DatabaseAdapter, Row } from "../../../src/database/types";
import { localTimeZone } from "../../../src/recurrence/dates";
import { saveTaskDone } from "../../../src/repeating/taskCompletion";
import { useTasks } from "../../../src/sync/liveQuery";
import { newTask } from "../../../src/sync/newEntities";
import { createSave } from "../../../src/sync/save";
import { useServices } from "../../../src/sync/ServicesProvider";
import { SyncProvider } from "../../../src/sync/SyncProvider";

export interface LiveSyncControls {
  status(): string;
  addTask(title: string, due?: Due): Promise<string>;
  /** Saves areas, then events, whole, as any page does. */
  saveRecords(records: { areas?: Area[]; events?: Event[] }): Promise<void>;
  /** Appends to the note's body text, through the window's note channel. */
  appendToNote(noteId: string, text: string): Promise<void>;
  noteText(noteId: string): Promise<string>;
  /** Keeps the note open in this window, as an open editor would, so its updates stream in. */
  keepNoteOpen(noteId: string): Promise<void>;
  /** Reads this device's database. */
  query(sql: string, params?: (string | number)[]): Promise<Row[]>;
  /** Completes or reopens a stored task as a task row's box does. */
  setTaskDone(taskId: string, done: boolean): Promise<boolean>;
}

declare global {
  interface Window {
    __liveSync?: LiveSyncControls;
    __liveSyncFailure?: string;
  }
}

const noteBody = "body";

function TaskList() {
  const services = useServices();
  const tasks = useTasks();
  useEffect(() => {
    const save = createSave((writes) => services.sync.write(writes));
    const withNote = async <T,>(noteId: string, use: (text: Y.Text) => T): Promise<T> => {
      const handle = await services.sync.openNote(noteId);
      try {
        return use(handle.doc.getText(noteBody));
      } finally {
        handle.release();
      }
    };
    window.__liveSync = {
      status: () => services.sync.status(),
      async addTask(title, due) {
        const task = newTask({ title, due, now: Date.now() });
        await save.tasks([task]);
        return task.id;
      },
      async saveRecords({ areas = [], events = [] }) {
        await save.areas(areas);
        await save.events(events);
      },
      appendToNote: (noteId, text) => withNote(noteId, (body) => body.insert(body.length, text)),
      noteText: (noteId) => withNote(noteId, (body) => body.toString()),
      async keepNoteOpen(noteId) {
        await services.sync.openNote(noteId);
      },
      query: (sql, params = []) => services.db.query(sql, params),
      async setTaskDone(taskId, done) {
        const row = (await services.db.query("SELECT * FROM tasks WHERE id = ?", [taskId]))[0];
        const task = row === undefined ? undefined : rowToTask(row);
        if (task === undefined) throw new Error(`no task ${taskId}`);
        return saveTaskDone({ save, task, done, now: Date.now(), timeZone: localTimeZone() });
      },
    };
    return () => {
      delete window.__liveSync;
    };
  }, [services]);
  if (tasks === undefined) return <p>loading</p>;
  return (
    <ul aria-label="Tasks">
      {tasks.map((task) => (
        <li key={task.id} data-task-id={task.id}>
          {task.title}
        </li>
      ))}
    </ul>
  );
}

/** Renders the list into the element for the stored signed-in account; failures are kept in `__liveSyncFailure`. */
export function mountLiveTasks(element: HTMLElement, db: DatabaseAdapter): void {
  const root = createRoot(element);
  const account = readStoredAccount();
  if (account?.isSignedIn !== true || account.userId === undefined) {
    window.__liveSyncFailure = "not signed in";
    root.render(<p role="alert">{window.__liveSyncFailure}</p>);
    return;
  }
  root.render(
    <DatabaseProvider db={db}>
      <SyncProvider userId={account.userId} dependencies={accountSyncDependencies(() => undefined)}>
        <TaskList />
      </SyncProvider>
    </DatabaseProvider>,
  );
}
