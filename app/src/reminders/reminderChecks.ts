// The reminder check of the main desktop window: every fire of the last ten minutes that this
// machine has not handled yet is recorded first, then shown, so a reload never shows it again.
import type { Event, Task } from "../database/entities";
import { reminderSchedule, type ReminderFire } from "../recurrence/reminderSchedule";
import { currentWindowLabel, invoke, isDesktop, mainWindowLabel } from "../shell/native";

export const handledRemindersKey = "orbalune.handledReminders";
export const checkInterval = 15_000;
export const catchUpWindow = 600_000;
export const handledRetention = 259_200_000;

type KeyValueStore = Pick<Storage, "getItem" | "setItem">;

export interface ReminderCheckInput {
  events: readonly Event[];
  tasks: readonly Task[];
  storage: KeyValueStore;
  now: () => number;
  timeZone: () => string;
  show: (title: string, body: string) => Promise<void>;
}

/** Reminders run only in the desktop shell's main window, so two windows never show the same one. */
export function remindersRunHere(): boolean {
  return isDesktop() && currentWindowLabel() === mainWindowLabel;
}

/** The handled fire keys and when each was handled; anything unreadable counts as none. */
export function readHandled(storage: KeyValueStore): Map<string, number> {
  const handled = new Map<string, number>();
  let stored: unknown;
  try {
    stored = JSON.parse(storage.getItem(handledRemindersKey) ?? "");
  } catch {
    return handled;
  }
  if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return handled;
  for (const [key, at] of Object.entries(stored)) {
    if (typeof at === "number" && Number.isFinite(at)) handled.set(key, at);
  }
  return handled;
}

function notificationText(fire: ReminderFire, events: readonly Event[], tasks: readonly Task[]): [string, string] {
  if (fire.itemType === "task") {
    const title = tasks.find((task) => task.id === fire.itemId)?.title;
    return [title || "Task", "Task due"];
  }
  const title = events.find((event) => event.id === fire.itemId)?.title;
  return [title || "Event", "Event reminder"];
}

/** One check: record the due fires, then show them one after another. */
export async function runReminderCheck({ events, tasks, storage, now, timeZone, show }: ReminderCheckInput): Promise<void> {
  // Read, compute and write with nothing awaited between, so no other check can interleave.
  const at = now();
  const handled = readHandled(storage);
  const schedule = reminderSchedule({
    events: events.filter((event) => event.seriesId === undefined && event.deletedAt === undefined),
    // Deleted exceptions too: a deleted newest exception gives the plain occurrence back.
    exceptions: events.filter((event) => event.seriesId !== undefined),
    tasks,
    now: at - catchUpWindow,
    until: at + 1,
    timeZone: timeZone(),
  });
  const due = schedule.filter((fire) => !handled.has(fire.key));
  if (due.length === 0) return;
  const kept: Record<string, number> = {};
  for (const [key, handledAt] of handled) {
    if (at - handledAt < handledRetention) kept[key] = handledAt;
  }
  for (const fire of due) kept[fire.key] = at;
  storage.setItem(handledRemindersKey, JSON.stringify(kept));
  for (const fire of due) {
    const [title, body] = notificationText(fire, events, tasks);
    await show(title, body);
  }
}

/** Checks at once and then every 15 s until stopped; a failed check waits for the next. */
export function startReminderChecks(input: ReminderCheckInput): () => void {
  const check = () => {
    runReminderCheck(input).catch(() => {});
  };
  check();
  const timer = setInterval(check, checkInterval);
  return () => clearInterval(timer);
}

async function notificationsAllowed(): Promise<boolean> {
  if (Notification.permission !== "default") return Notification.permission === "granted";
  const granted = await invoke<boolean>("plugin:notification|is_permission_granted").catch(() => false);
  if (granted === true) return true;
  return (await Notification.requestPermission()) === "granted";
}

/** Shows a system notification when the user allows them. */
export async function showNotification(title: string, body: string): Promise<void> {
  if (typeof Notification === "undefined") return;
  if (!(await notificationsAllowed())) return;
  new Notification(title, { body });
}
