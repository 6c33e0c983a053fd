// The event form's values read from an occurrence, and the patch its edits make. The patch names
// only what the user changed, so a save for "All events" never carries a captured value back over a
// newer one from another window or device.
import type { Event, Timing } from "../database/entities";
import { addDays, dateTimeToMs, msToDate, msToTime } from "../recurrence/dates";
import type { EventPatch } from "../repeating/occurrenceRows";
import { presetOf, presetRule, type RepeatPreset } from "./repeatPresets";

export interface EventFormValues {
  title: string;
  areaId: string | undefined;
  location: string;
  isAllDay: boolean;
  startDate: string;
  endDate: string;
  startTime: string;
  endTime: string;
  preset: RepeatPreset;
}

const defaultStartTime = "09:00";
const defaultEndTime = "10:00";

export function eventFormValues(event: Event, timing: Timing, zone: string): EventFormValues {
  const fields = { title: event.title, areaId: event.areaId, location: event.location ?? "" };
  const dates =
    timing.kind === "allDay"
      ? {
          isAllDay: true,
          startDate: timing.startDate,
          // Stored ends are exclusive; the form shows the last day.
          endDate: addDays(timing.endDate, -1),
          startTime: defaultStartTime,
          endTime: defaultEndTime,
        }
      : {
          isAllDay: false,
          startDate: msToDate(timing.start, zone),
          startTime: msToTime(timing.start, zone),
          endDate: msToDate(timing.end, zone),
          endTime: msToTime(timing.end, zone),
        };
  // An exception replaces one occurrence and has no rule of its own.
  const preset = event.seriesId !== undefined ? "none" : presetOf(event.recurrence, dates.startDate);
  return { ...fields, ...dates, preset };
}

/** The zone a timed result is stored in: the occurrence's own when it is timed. */
export function storedZoneOf(timing: Timing, pageZone: string): string {
  return timing.kind === "timed" ? timing.timeZone : pageZone;
}

function instantOf(date: string, time: string, zone: string): number | undefined {
  if (date === "" || time === "") return undefined;
  try {
    return dateTimeToMs(date, time, zone);
  } catch {
    return undefined;
  }
}

export function isEventFormValid(values: EventFormValues, zone: string): boolean {
  if (values.title.trim() === "") return false;
  if (values.isAllDay) return values.startDate !== "";
  const start = instantOf(values.startDate, values.startTime, zone);
  const end = instantOf(values.endDate, values.endTime, zone);
  return start !== undefined && end !== undefined && end > start;
}

/** Only for values `isEventFormValid` accepts. */
export function eventFormTiming(values: EventFormValues, pageZone: string, storedZone: string): Timing {
  if (values.isAllDay) {
    const lastDate = values.endDate === "" || values.endDate < values.startDate ? values.startDate : values.endDate;
    return { kind: "allDay", startDate: values.startDate, endDate: addDays(lastDate, 1) };
  }
  return {
    kind: "timed",
    start: dateTimeToMs(values.startDate, values.startTime, pageZone),
    end: dateTimeToMs(values.endDate, values.endTime, pageZone),
    timeZone: storedZone,
  };
}

const timingFields = ["isAllDay", "startDate", "startTime", "endDate", "endTime"] as const;

export function eventPatch(before: EventFormValues, after: EventFormValues, pageZone: string, storedZone: string): EventPatch {
  const patch: EventPatch = {};
  const title = after.title.trim();
  if (title !== before.title) patch.title = title;
  const location = after.location.trim();
  if (location !== before.location) patch.location = location === "" ? null : location;
  if (after.areaId !== before.areaId) patch.areaId = after.areaId ?? null;
  if (timingFields.some((field) => before[field] !== after[field])) {
    patch.timing = eventFormTiming(after, pageZone, storedZone);
  }
  if (after.preset !== before.preset && after.preset !== "custom") {
    patch.recurrence = presetRule(after.preset, after.startDate) ?? null;
  }
  return patch;
}

export function isEmptyPatch(patch: EventPatch): boolean {
  return Object.values(patch).every((value) => value === undefined);
}
