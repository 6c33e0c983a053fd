import { describe, expect, it } from "vitest";
import type { Event, Timing } from "../database/entities";
import { dateTimeToMs } from "../recurrence/dates";
import {
  eventFormTiming,
  eventFormValues,
  eventPatch,
  isEmptyPatch,
  isEventFormValid,
  storedZoneOf,
  type EventFormValues,
} from "./eventFormValues";

const BERLIN = "Europe/Berlin";
const NEW_YORK = "America/New_York";

function event(fields: Partial<Event> & { timing: Timing }): Event {
  return { id: "e1", title: "Standup", status: "confirmed", reminders: [], createdAt: 1, updatedAt: 1, source: "local", ...fields };
}

const allDay: Timing = { kind: "allDay", startDate: "2025-01-05", endDate: "2025-01-08" };
const timedBerlin: Timing = {
  kind: "timed",
  start: dateTimeToMs("2025-01-07", "16:00", BERLIN),
  end: dateTimeToMs("2025-01-07", "17:30", BERLIN),
  timeZone: BERLIN,
};

describe("eventFormValues", () => {
  it("shows an all-day end inclusive, with default times", () => {
    expect(eventFormValues(event({ timing: allDay, location: "Hall" }), allDay, NEW_YORK)).toEqual({
      title: "Standup",
      areaId: undefined,
      location: "Hall",
      isAllDay: true,
      startDate: "2025-01-05",
      endDate: "2025-01-07",
      startTime: "09:00",
      endTime: "10:00",
      preset: "none",
    });
  });

  it("reads a timed occurrence in the page zone, not its own", () => {
    const values = eventFormValues(event({ timing: timedBerlin }), timedBerlin, NEW_YORK);
    expect(values).toMatchObject({ isAllDay: false, startDate: "2025-01-07", startTime: "10:00", endTime: "11:30", location: "" });
  });

  it.each([
    { rule: "FREQ=WEEKLY;BYDAY=TU", seriesId: undefined, preset: "weekly" },
    { rule: "FREQ=WEEKLY;BYDAY=MO", seriesId: undefined, preset: "custom" },
    // An exception shows no repetition of its own.
    { rule: undefined, seriesId: "series", preset: "none" },
  ])("reads $rule (exception of $seriesId) as $preset", ({ rule, seriesId, preset }) => {
    const stored = event({ timing: timedBerlin, recurrence: rule, seriesId });
    expect(eventFormValues(stored, timedBerlin, BERLIN).preset).toBe(preset);
  });
});

const timedValues: EventFormValues = {
  title: "Standup",
  areaId: undefined,
  location: "",
  isAllDay: false,
  startDate: "2025-03-30",
  startTime: "01:30",
  endDate: "2025-03-30",
  endTime: "03:30",
  preset: "none",
};

describe("isEventFormValid", () => {
  it.each([
    { name: "a timed range", change: {}, valid: true },
    { name: "a blank title", change: { title: "  " }, valid: false },
    { name: "an empty time", change: { endTime: "" }, valid: false },
    { name: "an empty date", change: { startDate: "" }, valid: false },
    { name: "an end equal to the start", change: { endTime: "01:30" }, valid: false },
    // 02:30 does not exist in Berlin that night and moves to 03:30, the same instant as the end.
    { name: "a start in the skipped hour meeting its end", change: { startTime: "02:30" }, valid: false },
    { name: "an end on an earlier date", change: { endDate: "2025-03-29" }, valid: false },
    { name: "all-day with a start date only", change: { isAllDay: true, endDate: "", startTime: "" }, valid: true },
    { name: "all-day without a start date", change: { isAllDay: true, startDate: "" }, valid: false },
  ])("$name: $valid", ({ change, valid }) => {
    expect(isEventFormValid({ ...timedValues, ...change }, BERLIN)).toBe(valid);
  });
});

describe("eventFormTiming", () => {
  it.each([
    { endDate: "2025-01-07", expected: "2025-01-08" },
    { endDate: "2025-01-03", expected: "2025-01-06" },
    { endDate: "", expected: "2025-01-06" },
  ])("makes an all-day end of $endDate exclusive: $expected", ({ endDate, expected }) => {
    const values = { ...timedValues, isAllDay: true, startDate: "2025-01-05", endDate };
    expect(eventFormTiming(values, BERLIN, BERLIN)).toEqual({ kind: "allDay", startDate: "2025-01-05", endDate: expected });
  });

  it("reads times in the page zone and keeps the stored zone", () => {
    const values = { ...timedValues, startDate: "2025-11-02", startTime: "01:30", endDate: "2025-11-02", endTime: "03:00" };
    expect(eventFormTiming(values, NEW_YORK, BERLIN)).toEqual({
      kind: "timed",
      // The repeated hour takes its earlier instant (daylight time, UTC-4).
      start: Date.UTC(2025, 10, 2, 5, 30),
      end: Date.UTC(2025, 10, 2, 8, 0),
      timeZone: BERLIN,
    });
    expect(storedZoneOf(timedBerlin, NEW_YORK)).toBe(BERLIN);
    expect(storedZoneOf(allDay, NEW_YORK)).toBe(NEW_YORK);
  });
});

describe("eventPatch", () => {
  const before = eventFormValues(event({ timing: allDay, location: "Hall", areaId: "a1", recurrence: "FREQ=WEEKLY;BYDAY=MO" }), allDay, BERLIN);

  it.each([
    { name: "nothing changed", change: {}, patch: {} },
    { name: "a title padded with blanks only", change: { title: " Standup " }, patch: {} },
    { name: "a new title", change: { title: " Retro " }, patch: { title: "Retro" } },
    { name: "a cleared location", change: { location: "  " }, patch: { location: null } },
    { name: "no area", change: { areaId: undefined }, patch: { areaId: null } },
    { name: "another area", change: { areaId: "a2" }, patch: { areaId: "a2" } },
    {
      name: "all-day turned off",
      change: { isAllDay: false },
      patch: {
        timing: {
          kind: "timed",
          start: dateTimeToMs("2025-01-05", "09:00", NEW_YORK),
          end: dateTimeToMs("2025-01-07", "10:00", NEW_YORK),
          timeZone: NEW_YORK,
        },
      },
    },
    { name: "a moved end date", change: { endDate: "2025-01-09" }, patch: { timing: { kind: "allDay", startDate: "2025-01-05", endDate: "2025-01-10" } } },
    { name: "Does not repeat", change: { preset: "none" }, patch: { recurrence: null } },
    {
      // The end, now before the start, gives a one-day event.
      name: "Every week on the moved start's weekday",
      change: { preset: "weekly", startDate: "2025-01-08" },
      patch: { timing: { kind: "allDay", startDate: "2025-01-08", endDate: "2025-01-09" }, recurrence: "FREQ=WEEKLY;BYDAY=WE" },
    },
  ] as { name: string; change: Partial<EventFormValues>; patch: object }[])("$name", ({ change, patch }) => {
    expect(eventPatch(before, { ...before, ...change }, NEW_YORK, NEW_YORK)).toEqual(patch);
  });

  it("keeps a custom rule, and only changed fields, for an unrelated edit", () => {
    expect(before.preset).toBe("custom");
    const patch = eventPatch(before, { ...before, title: "Renamed" }, BERLIN, BERLIN);
    expect(patch).toEqual({ title: "Renamed" });
    expect(isEmptyPatch(patch)).toBe(false);
    expect(isEmptyPatch(eventPatch(before, before, BERLIN, BERLIN))).toBe(true);
  });
});
