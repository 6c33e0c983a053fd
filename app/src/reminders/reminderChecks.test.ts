import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { MemoryStorage } from "../../tests/support/memoryStorage";
import type { Event, Task } from "../database/entities";
import { dateTimeToMs } from "../recurrence/dates";
import {
  handledRemindersKey,
  readHandled,
  remindersRunHere,
  runReminderCheck,
  showNotification,
  startReminderChecks,
  type ReminderCheckInput,
} from "./reminderChecks";

const ZONE = "Europe/Berlin";
const HOUR = 3_600_000;
const dueAt = dateTimeToMs("2025-03-10", "10:00", ZONE);
// A 15-minute reminder of a task due at 10:00 fires at 09:45.
const fireAt = dueAt - 15 * 60_000;

function task(fields: Partial<Task> = {}): Task {
  return {
    id: "task-1",
    createdAt: 1,
    updatedAt: 1,
    source: "local",
    title: "Call the bank",
    due: { kind: "time", at: dueAt, timeZone: ZONE },
    repeatFrom: "due",
    sortKey: "",
    reminders: [{ kind: "beforeStart", minutes: 15 }],
    ...fields,
  };
}

function event(fields: Partial<Event> = {}): Event {
  return {
    id: "series",
    createdAt: 1,
    updatedAt: 1,
    source: "local",
    title: "Stand-up",
    timing: { kind: "timed", start: dueAt, end: dueAt + HOUR, timeZone: ZONE },
    recurrence: "FREQ=DAILY",
    status: "confirmed",
    reminders: [{ kind: "beforeStart", minutes: 15 }],
    ...fields,
  };
}

let storage: MemoryStorage;
let shown: [string, string][];

function input(fields: Partial<ReminderCheckInput> = {}): ReminderCheckInput {
  return {
    events: [],
    tasks: [task()],
    storage,
    now: Date.now,
    timeZone: () => ZONE,
    show: async (title, body) => {
      shown.push([title, body]);
    },
    ...fields,
  };
}

beforeEach(() => {
  vi.useFakeTimers();
  storage = new MemoryStorage();
  shown = [];
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("reminder checks", () => {
  test("a due reminder shows once, even across a reload; one older than ten minutes never shows", async () => {
    vi.setSystemTime(fireAt - 20_000);
    const stop = startReminderChecks(input());
    await vi.advanceTimersByTimeAsync(0);
    expect(shown).toEqual([]);
    await vi.advanceTimersByTimeAsync(45_000);
    expect(shown).toEqual([["Call the bank", "Task due"]]);
    stop();

    // A reload: a new check over the same storage.
    const again = startReminderChecks(input());
    await vi.advanceTimersByTimeAsync(60_000);
    again();
    expect(shown).toHaveLength(1);
    expect(Object.keys(JSON.parse(storage.getItem(handledRemindersKey)!))).toEqual([`task:task-1::${fireAt}`]);

    const late = new MemoryStorage();
    vi.setSystemTime(fireAt + 11 * 60_000);
    await runReminderCheck(input({ storage: late }));
    vi.setSystemTime(fireAt + 10 * 60_000);
    await runReminderCheck(input({ storage: late }));
    expect(shown).toHaveLength(2);
  });

  test("a change of the lists restarts the checks with a check at once", async () => {
    vi.setSystemTime(fireAt + 1_000);
    let stop = startReminderChecks(input({ tasks: [] }));
    await vi.advanceTimersByTimeAsync(1_000);
    expect(shown).toEqual([]);
    stop();
    stop = startReminderChecks(input({ tasks: [task({ title: "" })] }));
    await vi.advanceTimersByTimeAsync(0);
    stop();
    expect(shown).toEqual([["Task", "Task due"]]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(shown).toHaveLength(1);
  });

  test("events show their series' title; a deleted newest exception does not silence an occurrence", async () => {
    vi.setSystemTime(fireAt);
    const rid = "2025-03-10T09:00:00Z";
    const events = [
      event(),
      event({ id: "untitled", title: "", recurrence: undefined }),
      event({ id: "older", seriesId: "series", recurrenceId: rid, recurrence: undefined, status: "cancelled", updatedAt: 2 }),
      event({ id: "newer", seriesId: "series", recurrenceId: rid, recurrence: undefined, status: "cancelled", updatedAt: 3, deletedAt: 3 }),
      event({ id: "gone", deletedAt: 3 }),
    ];
    await runReminderCheck(input({ events, tasks: [] }));
    expect(shown).toEqual([
      ["Stand-up", "Event reminder"],
      ["Event", "Event reminder"],
    ]);
  });

  test("keys are written before any notification, pruned to 72 hours; unreadable storage counts as none", async () => {
    vi.setSystemTime(fireAt);
    storage.setItem(handledRemindersKey, JSON.stringify({ kept: fireAt - 71 * HOUR, dropped: fireAt - 73 * HOUR, odd: "x" }));
    let storedWhenShown: string | null = null;
    await runReminderCheck(input({ show: async () => void (storedWhenShown = storage.getItem(handledRemindersKey)) }));
    const expected = { kept: fireAt - 71 * HOUR, [`task:task-1::${fireAt}`]: fireAt };
    expect(JSON.parse(storedWhenShown!)).toEqual(expected);

    for (const text of [null, "not json", "[1,2]", "7", "null"]) {
      const broken = new MemoryStorage();
      if (text !== null) broken.setItem(handledRemindersKey, text);
      expect(readHandled(broken).size).toBe(0);
    }
  });

  test("nothing due writes nothing", async () => {
    vi.setSystemTime(fireAt - 60_000);
    await runReminderCheck(input());
    expect(storage.getItem(handledRemindersKey)).toBeNull();
  });
});

describe("where reminders run", () => {
  test.each<[string, unknown, boolean]>([
    ["a browser", undefined, false],
    ["the desktop main window", { __webshell: { label: "main" } }, true],
    ["a note window", { __webshell: { label: "note-1" } }, false],
    ["the quick-add window", { __webshell: { label: "quick-add" } }, false],
  ])("%s", (_name, fakeWindow, expected) => {
    vi.stubGlobal("window", fakeWindow);
    expect(remindersRunHere()).toBe(expected);
  });
});

describe("showing a notification", () => {
  function fakeNotification(permission: NotificationPermission, answer: NotificationPermission) {
    const made: [string, string | undefined][] = [];
    let asked = 0;
    class FakeNotification {
      static permission = permission;
      static async requestPermission() {
        asked += 1;
        return answer;
      }
      constructor(title: string, options?: NotificationOptions) {
        made.push([title, options?.body]);
      }
    }
    vi.stubGlobal("Notification", FakeNotification);
    return { made, asked: () => asked };
  }

  test.each<[string, NotificationPermission, boolean, NotificationPermission, boolean, number]>([
    ["granted already", "granted", false, "denied", true, 0],
    ["denied already: not asked again", "denied", true, "granted", false, 0],
    ["undecided, and the shell's plugin grants", "default", true, "denied", true, 0],
    ["undecided, the plugin does not, the user allows", "default", false, "granted", true, 1],
    ["undecided, the plugin does not, the user refuses", "default", false, "denied", false, 1],
  ])("%s", async (_name, permission, pluginGrants, answer, isShown, asks) => {
    const invoked: string[] = [];
    vi.stubGlobal("window", {
      __webshell: { label: "main", invoke: async (command: string) => (invoked.push(command), pluginGrants) },
    });
    const fake = fakeNotification(permission, answer);
    await showNotification("Stand-up", "Event reminder");
    expect(fake.made).toEqual(isShown ? [["Stand-up", "Event reminder"]] : []);
    expect(fake.asked()).toBe(asks);
    expect(invoked).toEqual(permission === "default" ? ["plugin:notification|is_permission_granted"] : []);
  });

  test("without a notification interface nothing happens", async () => {
    vi.stubGlobal("Notification", undefined);
    await expect(showNotification("x", "y")).resolves.toBeUndefined();
  });
});
