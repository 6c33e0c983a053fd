// The rows that one edit or deletion of an event occurrence saves, for each scope. Each row says how
// it is written: rows of a page's possibly stale list are written as edits of only the fields this
// change sets, so they land on the freshest stored rows; new rows are written whole.
import type { Event, EventStatus, Reminder, Timing } from "../database/entities";
import { addDays, daysBetween, floatingMsToInstant, instantToFloatingMs } from "../recurrence/dates";
import {
  isOccurrence,
  liveExceptionsOf,
  occurrenceTiming,
  occurrencesAmong,
  occurrencesBefore,
  overridesOf,
  recurrenceIdOf,
  seriesRule,
} from "../recurrence/expand";
import { exceptionId } from "../recurrence/ids";
import { formatRrule, ruleWithEnd } from "../recurrence/rrule";
import type { EditableField, SaveEntry } from "../sync/save";

export type Scope = "this" | "following" | "all";

/** What the user changed on one occurrence; an absent field is left as it is, null removes it. */
export interface EventPatch {
  title?: string;
  location?: string | null;
  areaId?: string | null;
  timing?: Timing;
  recurrence?: string | null;
  status?: EventStatus;
  reminders?: Reminder[];
}

type EventField = EditableField<Event>;
export type EventEntry = SaveEntry<Event>;

interface ScopeInput {
  series: Event;
  exceptions: readonly Event[];
  recurrenceId: string;
  scope: Scope;
  now: number;
  /** Makes the id of a new series. */
  newId: () => string;
}

const patchFields = ["title", "location", "areaId", "timing", "recurrence", "status", "reminders"] as const;

/** The fields a patch sets, in a fixed order. */
function fieldsOf(patch: EventPatch): EventField[] {
  return patchFields.filter((field) => patch[field] !== undefined);
}

function withoutKeys(event: Event, keys: readonly (keyof Event)[]): Event {
  const copy: Record<string, unknown> = { ...event };
  for (const key of keys) delete copy[key];
  return copy as unknown as Event;
}

function withOptional(event: Event, key: "location" | "areaId" | "recurrence", value: string | null | undefined): Event {
  if (value === undefined) return event;
  return value === null ? withoutKeys(event, [key]) : { ...event, [key]: value };
}

export function applyEventPatch(event: Event, patch: EventPatch, now: number): Event {
  let patched: Event = { ...event, updatedAt: now };
  if (patch.title !== undefined) patched.title = patch.title;
  if (patch.timing !== undefined) patched.timing = patch.timing;
  if (patch.status !== undefined) patched.status = patch.status;
  if (patch.reminders !== undefined) patched.reminders = patch.reminders;
  patched = withOptional(patched, "location", patch.location);
  patched = withOptional(patched, "areaId", patch.areaId);
  return withOptional(patched, "recurrence", patch.recurrence);
}

export function markDeleted(event: Event, now: number): Event {
  return { ...event, deletedAt: now, updatedAt: now };
}

const deletion = (event: Event, now: number): EventEntry => ({
  edit: markDeleted(event, now),
  changed: ["deletedAt", "updatedAt"],
});

function requireOccurrence(series: Event, recurrenceId: string): void {
  if (!isOccurrence(series, recurrenceId)) {
    throw new Error(`recurrenceId ${recurrenceId} is not an occurrence of series ${series.id}`);
  }
}

/** A fresh exception for one occurrence: the series' fields at the occurrence's own timing. */
export function newException(series: Event, recurrenceId: string, now: number): Event {
  return {
    ...withoutKeys(series, ["externalId", "recurrence", "splitFromId", "deletedAt"]),
    id: exceptionId(series.id, recurrenceId),
    source: "local",
    timing: occurrenceTiming(series, recurrenceId),
    seriesId: series.id,
    recurrenceId,
    createdAt: now,
    updatedAt: now,
  };
}

function editThisOccurrence(input: ScopeInput, patch: EventPatch): EventEntry[] {
  const { series, exceptions, recurrenceId, now } = input;
  const id = exceptionId(series.id, recurrenceId);
  const existing = exceptions.find((exception) => exception.id === id);
  const base = overridesOf(series, exceptions).get(recurrenceId) ?? existing ?? newException(series, recurrenceId, now);
  const row: Event = {
    ...withoutKeys(base, ["deletedAt"]),
    id,
    seriesId: series.id,
    createdAt: existing?.createdAt ?? base.createdAt,
  };
  const exception = applyEventPatch(row, { ...patch, recurrence: null }, now);
  // Stored already (perhaps by another device): it takes only this edit, and is live again.
  const whenStored: EventField[] = [...fieldsOf(patch).filter((field) => field !== "recurrence"), "deletedAt", "updatedAt"];
  if (patch.recurrence !== undefined) whenStored.push("recurrence");
  return [{ derived: exception, whenStored }];
}

/** The series' own first timing after the occurrence `occurrence` (as the rule places it) moved to `moved`. */
export function shiftSeriesTiming(seriesTiming: Timing, occurrence: Timing, moved: Timing): Timing {
  if (seriesTiming.kind === "allDay" && occurrence.kind === "allDay" && moved.kind === "allDay") {
    const startDate = addDays(seriesTiming.startDate, daysBetween(occurrence.startDate, moved.startDate));
    return { kind: "allDay", startDate, endDate: addDays(startDate, daysBetween(moved.startDate, moved.endDate)) };
  }
  if (seriesTiming.kind === "timed" && occurrence.kind === "timed" && moved.kind === "timed") {
    const difference =
      instantToFloatingMs(moved.start, moved.timeZone) - instantToFloatingMs(occurrence.start, occurrence.timeZone);
    const seriesWall = instantToFloatingMs(seriesTiming.start, seriesTiming.timeZone);
    const start = floatingMsToInstant(seriesWall + difference, moved.timeZone);
    return { kind: "timed", start, end: start + (moved.end - moved.start), timeZone: moved.timeZone };
  }
  return moved;
}

function editAllOccurrences(input: ScopeInput, patch: EventPatch): EventEntry[] {
  const { series, exceptions, recurrenceId, now } = input;
  const translated: EventPatch =
    patch.timing === undefined
      ? patch
      : { ...patch, timing: shiftSeriesTiming(series.timing, occurrenceTiming(series, recurrenceId), patch.timing) };
  const changed = applyEventPatch(series, translated, now);
  const rows: EventEntry[] = [{ edit: changed, changed: [...fieldsOf(translated), "updatedAt"] }];
  if (patch.timing !== undefined || patch.recurrence !== undefined) {
    for (const exception of liveExceptionsOf(series, exceptions)) {
      if (!isOccurrence(changed, exception.recurrenceId!)) rows.push(deletion(exception, now));
    }
  }
  return rows;
}

/** The series ended just before the occurrence: UNTIL the day before, or one second before; COUNT dropped. */
export function cutSeriesBefore(series: Event, recurrenceId: string, now: number): Event {
  const rule = seriesRule(series);
  if (rule === undefined) return series;
  const occurrence = occurrenceTiming(series, recurrenceId);
  const until =
    occurrence.kind === "allDay"
      ? { kind: "date" as const, date: addDays(occurrence.startDate, -1) }
      : { kind: "instant" as const, at: occurrence.start - 1000 };
  return { ...series, recurrence: formatRrule(ruleWithEnd(rule, { until })), updatedAt: now };
}

const cut = (series: Event, recurrenceId: string, now: number): EventEntry => ({
  edit: cutSeriesBefore(series, recurrenceId, now),
  changed: ["recurrence", "updatedAt"],
});

function splitsSeries(series: Event, recurrenceId: string): boolean {
  return seriesRule(series) !== undefined && recurrenceId !== recurrenceIdOf(series.timing);
}

function deletedFrom(input: ScopeInput): EventEntry[] {
  const { series, exceptions, recurrenceId, now } = input;
  return liveExceptionsOf(series, exceptions)
    .filter((exception) => exception.recurrenceId! >= recurrenceId)
    .map((exception) => deletion(exception, now));
}

function editFollowingOccurrences(input: ScopeInput, patch: EventPatch): EventEntry[] {
  const { series, exceptions, recurrenceId, now, newId } = input;
  if (!splitsSeries(series, recurrenceId)) return editAllOccurrences(input, patch);
  const rule = seriesRule(series)!;
  const overrides = overridesOf(series, exceptions);
  const override = overrides.get(recurrenceId);
  const count = rule.count === undefined ? {} : { count: rule.count - occurrencesBefore(series, recurrenceId) };
  const newRule = formatRrule(ruleWithEnd(rule, { ...count, until: rule.until }));
  const base = override ?? series;
  const newSeries = applyEventPatch(
    {
      ...withoutKeys(base, ["externalId", "seriesId", "recurrenceId", "deletedAt"]),
      id: newId(),
      source: "local",
      timing: override?.timing ?? occurrenceTiming(series, recurrenceId),
      recurrence: newRule,
      splitFromId: series.id,
      createdAt: now,
      updatedAt: now,
    },
    patch,
    now,
  );
  const later = [...overrides.keys()].filter((overriddenId) => overriddenId > recurrenceId);
  const carried = occurrencesAmong(newSeries, later);
  const moved: EventEntry[] = [];
  for (const [overriddenId, exception] of overrides) {
    if (overriddenId <= recurrenceId || !carried.has(overriddenId)) continue;
    moved.push({ ...exception, id: exceptionId(newSeries.id, overriddenId), seriesId: newSeries.id, updatedAt: now });
  }
  return [cut(series, recurrenceId, now), newSeries, ...deletedFrom(input), ...moved];
}

/** The rows to save for an edit of one occurrence under the chosen scope. */
export function applyEditScope(input: ScopeInput & { patch: EventPatch }): EventEntry[] {
  requireOccurrence(input.series, input.recurrenceId);
  switch (input.scope) {
    case "this":
      return editThisOccurrence(input, input.patch);
    case "all":
      return editAllOccurrences(input, input.patch);
    case "following":
      return editFollowingOccurrences(input, input.patch);
  }
}

/** The rows to save for a deletion of one occurrence under the chosen scope. */
export function applyDeleteScope(input: ScopeInput): EventEntry[] {
  const { series, exceptions, recurrenceId, now } = input;
  requireOccurrence(series, recurrenceId);
  if (input.scope === "this") return editThisOccurrence(input, { status: "cancelled" });
  if (input.scope === "following" && splitsSeries(series, recurrenceId)) {
    return [cut(series, recurrenceId, now), ...deletedFrom(input)];
  }
  return [deletion(series, now), ...liveExceptionsOf(series, exceptions).map((exception) => deletion(exception, now))];
}
