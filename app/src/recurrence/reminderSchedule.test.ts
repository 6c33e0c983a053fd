import { describe, expect, test } from "vitest";
import type { Event, Reminder, Task, Timing } from "../database/entities";
import { dateTimeToMs } from "./dates";
import { exceptionId } from "./ids";
import { reminderFireTime, reminderLookback, reminderSchedule, type KnownReminder, type ReminderAnchor } from "./reminderSchedule";

const BERLIN = "Europe/Berlin";
const NEW_YORK = "America/New_York";
const at = (date: string, time: string, zone: string) => dateTimeToMs(date, time, zone);

describe("fire times", () => {
  // The viewer is in New York; timed anchors are in Berlin.
  const instant: ReminderAnchor = { kind: "instant", at: at("2025-03-10", "00:30", BERLIN), timeZone: BERLIN };
  const date: ReminderAnchor = { kind: "date", date: "2025-03-10" };
  test.each<[string, KnownReminder, ReminderAnchor, number]>([
    ["15 minutes before an instant", { kind: "beforeStart", minutes: 15 }, instant, at("2025-03-10", "00:15", BERLIN)],
    ["0 minutes before a date: its midnight in the viewer's zone", { kind: "beforeStart", minutes: 0 }, date, at("2025-03-10", "00:00", NEW_YORK)],
    ["60 minutes before a date: 23:00 the evening before", { kind: "beforeStart", minutes: 60 }, date, at("2025-03-09", "23:00", NEW_YORK)],
    ["a day before at 18:00, instant: in the anchor's zone, from its date there", { kind: "atTime", daysBefore: 1, time: "18:00" }, instant, at("2025-03-09", "18:00", BERLIN)],
    ["a day before at 18:00, date: in the viewer's zone", { kind: "atTime", daysBefore: 1, time: "18:00" }, date, at("2025-03-09", "18:00", NEW_YORK)],
    ["a wall time the clocks skip moves forward", { kind: "atTime", daysBefore: 0, time: "02:30" }, { kind: "date", date: "2025-03-09" }, at("2025-03-09", "03:30", NEW_YORK)],
  ])("%s", (_name, reminder, anchor, expected) => {
    expect(reminderFireTime(reminder, anchor, NEW_YORK)).toBe(expected);
  });

  test("the look-back covers the largest lead", () => {
    expect(reminderLookback([])).toBe(0);
    expect(reminderLookback([{ kind: "beforeStart", minutes: 30 }, { kind: "atTime", daysBefore: 1, time: "09:00" }])).toBe(3 * 86_400_000);
    expect(reminderLookback([{ kind: "beforeStart", minutes: -5 }])).toBe(0);
  });
});

const fifteenBefore: Reminder[] = [{ kind: "beforeStart", minutes: 15 }];

function timed(date: string, time: string, zone = BERLIN): Timing {
  const start = at(date, time, zone);
  return { kind: "timed", start, end: start + 3_600_000, timeZone: zone };
}

function event(fields: Partial<Event>): Event {
  return { id: "series", createdAt: 1, updatedAt: 1, source: "local", title: "Stand-up", timing: timed("2025-03-08", "10:00"), status: "confirmed", reminders: fifteenBefore, ...fields };
}

function task(fields: Partial<Task>): Task {
  return { id: "task", createdAt: 1, updatedAt: 1, source: "local", title: "Pay rent", repeatFrom: "due", sortKey: "", reminders: [{ kind: "beforeStart", minutes: 60 }], ...fields };
}

const keys = (fires: { key: string }[]) => fires.map((fire) => fire.key);

describe("the schedule", () => {
  const day = (date: string) => ({ now: at(date, "00:00", BERLIN), until: at(date, "23:59", BERLIN) });
  const daily = event({ recurrence: "FREQ=DAILY" });
  const rid = "2025-03-10T09:00:00Z";

  test("each occurrence of a repeating event fires on its own; a single event's key has an empty third field", () => {
    const single = event({ id: "single", timing: timed("2025-03-10", "12:00") });
    const fires = reminderSchedule({ events: [daily, single], exceptions: [], tasks: [], ...day("2025-03-10"), timeZone: NEW_YORK });
    expect(keys(fires)).toEqual([
      `event:series:${rid}:${at("2025-03-10", "09:45", BERLIN)}`,
      `event:single::${at("2025-03-10", "11:45", BERLIN)}`,
    ]);
    expect(fires[0]).toMatchObject({ itemType: "event", itemId: "series", recurrenceId: rid });
    expect(fires[1]!.recurrenceId).toBeUndefined();
  });

  test.each<[string, Event[], string[]]>([
    ["a cancelled occurrence never fires", [event({ id: exceptionId("series", rid), seriesId: "series", recurrenceId: rid, status: "cancelled" })], []],
    [
      "a moved occurrence fires from its new start with the exception's reminders",
      [event({ id: exceptionId("series", rid), seriesId: "series", recurrenceId: rid, timing: timed("2025-03-10", "14:00"), reminders: [{ kind: "beforeStart", minutes: 30 }] })],
      [`event:series:${rid}:${at("2025-03-10", "13:30", BERLIN)}`],
    ],
    [
      "a deleted newer exception gives the plain occurrence back over an older cancelled one",
      [
        event({ id: "older", seriesId: "series", recurrenceId: rid, status: "cancelled", updatedAt: 2 }),
        event({ id: "newer", seriesId: "series", recurrenceId: rid, status: "cancelled", updatedAt: 3, deletedAt: 3 }),
      ],
      [`event:series:${rid}:${at("2025-03-10", "09:45", BERLIN)}`],
    ],
    [
      "an exception's reminders are looked back for even when the series has none",
      [event({ id: exceptionId("series", "2025-03-11T09:00:00Z"), seriesId: "series", recurrenceId: "2025-03-11T09:00:00Z", timing: timed("2025-03-11", "10:00"), reminders: [{ kind: "atTime", daysBefore: 1, time: "20:00" }] })],
      [`event:series:2025-03-11T09:00:00Z:${at("2025-03-10", "20:00", BERLIN)}`],
    ],
  ])("%s", (name, exceptions, expected) => {
    const series = name.includes("series has none") ? { ...daily, reminders: [] } : daily;
    const fires = reminderSchedule({ events: [series], exceptions, tasks: [], ...day("2025-03-10"), timeZone: BERLIN });
    expect(keys(fires)).toEqual(expected);
  });

  test.each<[string, Partial<Task>, number[]]>([
    ["a date due fires an hour before its midnight", { due: { kind: "date", date: "2025-03-11" } }, [at("2025-03-10", "23:00", BERLIN)]],
    ["a time due fires before its instant", { due: { kind: "time", at: at("2025-03-10", "12:00", NEW_YORK), timeZone: NEW_YORK } }, [at("2025-03-10", "11:00", NEW_YORK)]],
    ["a completed task never fires", { due: { kind: "date", date: "2025-03-11" }, completedAt: 5 }, []],
    ["a deleted task never fires", { due: { kind: "date", date: "2025-03-11" }, deletedAt: 5 }, []],
    ["an undated task never fires", {}, []],
    [
      "a malformed reminder gives no fire; the others still fire",
      { due: { kind: "date", date: "2025-03-11" }, reminders: [{ kind: "atTime", daysBefore: 0, time: "25:00" }, { kind: "atTime", daysBefore: 0.5, time: "10:00" }, { kind: "opaque", json: "{}" }, { kind: "beforeStart", minutes: 60 }] },
      [at("2025-03-10", "23:00", BERLIN)],
    ],
    ["a due in an unknown zone gives no fire", { due: { kind: "time", at: at("2025-03-10", "12:00", BERLIN), timeZone: "Atlantis/Capital" }, reminders: [{ kind: "atTime", daysBefore: 0, time: "09:00" }] }, []],
  ])("%s", (_name, fields, expected) => {
    const fires = reminderSchedule({ events: [], exceptions: [], tasks: [task(fields)], ...day("2025-03-10"), timeZone: BERLIN });
    expect(fires.map((fire) => fire.fireAt)).toEqual(expected);
    for (const fire of fires) expect(fire).toMatchObject({ itemType: "task", itemId: "task", key: `task:task::${fire.fireAt}` });
  });

  test("the window holds its start and not its end; fires sort by time, then key", () => {
    const fireAt = at("2025-03-10", "09:45", BERLIN);
    const tasks = ["b", "a"].map((id) => task({ id, due: { kind: "time", at: fireAt + 3_600_000, timeZone: BERLIN } }));
    const schedule = (now: number, until: number) => reminderSchedule({ events: [daily], exceptions: [], tasks, now, until, timeZone: BERLIN });
    expect(keys(schedule(fireAt, fireAt + 1))).toEqual([`event:series:${rid}:${fireAt}`, `task:a::${fireAt}`, `task:b::${fireAt}`]);
    expect(schedule(fireAt - 10, fireAt)).toEqual([]);
    expect(schedule(fireAt + 1, fireAt + 10)).toEqual([]);
  });
});
