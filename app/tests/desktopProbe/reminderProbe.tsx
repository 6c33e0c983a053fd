// For the desktop reminder tests: writes tasks through the write path on this window's database, and
// mounts the reminder hook on it as a layout would, so a window's own gate decides whether it checks.
import { createRoot } from "react-dom/client";
import { readStoredAccount } from "../../src/account/accountState";
import { getDeviceId } from "../../src/account/deviceId";
import type { Task } from "../../src/database/entities";
import type { DatabaseAdapter } from "../../src/database/types";
import { useReminderNotifications } from "../../src/reminders/useReminderNotifications";
import type { SyncEngine } from "../../src/sync/engine";
import { createSave } from "../../src/sync/save";
import { ServicesProvider } from "../../src/sync/ServicesProvider";
import { writeLocal } from "../../src/sync/writePath";

export async function saveTasks(db: DatabaseAdapter, tasks: Task[]): Promise<void> {
  const deviceId = getDeviceId();
  const actor = readStoredAccount()?.userId ?? "probe-user";
  await createSave(async (writes) => {
    await writeLocal(db, writes, { deviceId, actor });
  }).tasks(tasks);
}

function Reminders() {
  useReminderNotifications();
  return null;
}

// The hook reads only the database; no engine runs for it here.
const noEngine = {} as SyncEngine;

export function mountReminderHook(db: DatabaseAdapter): void {
  const element = document.createElement("div");
  document.body.append(element);
  createRoot(element).render(
    <ServicesProvider services={{ db, sync: noEngine }}>
      <Reminders />
    </ServicesProvider>,
  );
}
