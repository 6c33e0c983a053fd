import { describe, expect, test } from "vitest";
import type { Event, Timing } from "../database/entities";
import { dateTimeToMs, msToDate, msToTime } from "../recurrence/dates";
import { recurrenceIdOf } from "../recurrence/expand";
import { exceptionId } from "../recurrence/ids";
import { entryItem, isDerivedEntry, isEditEntry } from "../sync/save";
import {
  applyDeleteScope,
  applyEditScope,
  applyEventPatch,
  cutSeriesBefore,
  type EventEntry,
  type EventPatch,
  type Scope,
} from "./occurrenceRows";

const BERLIN = "Europe/Berlin";
const NEW_YORK = "America/New_York";
const NOW = Date.parse("2025-03-01T12:00:00Z");
const EARLIER = NOW - 86_400_000;
const newId = () => "new-series";

function timed(date: string, time: string, minutes: number, zone = BERLIN): Timing {
  const start = dateTimeToMs(date, time, zone);
  return { kind: "timed", start, end: start + minutes * 60_000, timeZone: zone };
}

const allDay = (startDate: string, endDate: string): Timing => ({ kind: "allDay", startDate, endDate });

function event(fields: Partial<Event> = {}): Event {
  return {
    id: "series",
    createdAt: EARLIER,
    updatedAt: EARLIER,
    source: "calendar-import",
    externalId: "ext-1",
    title: "Stand-up",
    location: "Room 1",
    areaId: "area-1",
    timing: timed("2025-03-08", "09:00", 30),
    recurrence: "FREQ=DAILY",
    status: "confirmed",
    reminders: [{ kind: "beforeStart", minutes: 5 }],
    ...fields,
  };
}

/** An exception of `series` for the occurrence at `rid`, stored at EARLIER. */
function exception(series: Event, rid: string, fields: Partial<Event> = {}): Event {
  return event({
    id: exceptionId(series.id, rid),
    seriesId: series.id,
    recurrenceId: rid,
    recurrence: undefined,
    externalId: undefined,
    timing: series.timing.kind === "allDay" ? allDay(rid, rid) : { ...series.timing, start: Date.parse(rid), end: Date.parse(rid) + 1_800_000 },
    ...fields,
  });
}

/** Each row's kind, id and the fields the test names. */
function summary(rows: EventEntry[], fields: (keyof Event)[] = []) {
  return rows.map((entry) => {
    const item = entryItem(entry);
    const how = isEditEntry(entry) ? `edit ${entry.changed.join(",")}` : isDerivedEntry(entry) ? `derived ${entry.whenStored.join(",")}` : "whole";
    return { how, id: item.id, ...Object.fromEntries(fields.map((field) => [field, item[field]])) };
  });
}

const third = "2025-03-10T08:00:00Z";

describe("an edit of this event", () => {
  const series = event();
  const earlierEdit = exception(series, third, { title: "Moved stand-up", createdAt: EARLIER - 5 });
  test.each<[string, Event[], EventPatch, Partial<Event>, string]>([
    [
      "first edit: a new exception at the occurrence's timing",
      [],
      { title: "Retro" },
      { title: "Retro", location: "Room 1", timing: timed("2025-03-10", "09:00", 30), createdAt: NOW, source: "local" },
      "derived title,deletedAt,updatedAt",
    ],
    [
      "a re-edit keeps the exception's own fields and its creation time",
      [earlierEdit],
      { location: null },
      { title: "Moved stand-up", location: undefined, createdAt: EARLIER - 5 },
      "derived location,deletedAt,updatedAt",
    ],
    [
      "a deleted exception comes back live",
      [{ ...earlierEdit, deletedAt: EARLIER }],
      { title: "Again" },
      { title: "Again", deletedAt: undefined, createdAt: EARLIER - 5 },
      "derived title,deletedAt,updatedAt",
    ],
    [
      "a rule in the patch never makes the exception repeat",
      [],
      { recurrence: "FREQ=WEEKLY", reminders: [] },
      { recurrence: undefined, reminders: [] },
      "derived reminders,deletedAt,updatedAt,recurrence",
    ],
  ])("%s", (_name, exceptions, patch, expected, how) => {
    const rows = applyEditScope({ series, exceptions, recurrenceId: third, scope: "this", patch, now: NOW, newId });
    expect(summary(rows)).toEqual([{ how, id: exceptionId("series", third) }]);
    const row = entryItem(rows[0]!);
    expect(row).toMatchObject({ seriesId: "series", recurrenceId: third, updatedAt: NOW });
    for (const [field, value] of Object.entries(expected)) expect(row[field as keyof Event], field).toEqual(value);
    expect(row.externalId).toBeUndefined();
    expect(Object.keys(row)).not.toContain("recurrence");
  });
});

describe("an edit of all events", () => {
  test.each<[string, Timing, string, Timing, (timing: Timing) => void]>([
    [
      "timed: 10 March moved to 11:00 moves the first occurrence to 11:00 on its own date",
      timed("2025-03-08", "09:00", 30),
      third,
      timed("2025-03-10", "11:00", 45),
      (timing) => expect(timing).toEqual(timed("2025-03-08", "11:00", 45)),
    ],
    [
      "all-day: 10 to 12 March moves the start two days later and takes the new length",
      allDay("2025-03-08", "2025-03-09"),
      "2025-03-10",
      allDay("2025-03-12", "2025-03-14"),
      (timing) => expect(timing).toEqual(allDay("2025-03-10", "2025-03-12")),
    ],
    [
      "across zones: the wall-clock difference is read in the new zone",
      timed("2025-03-08", "09:00", 30),
      third,
      timed("2025-03-11", "08:00", 30, NEW_YORK),
      (timing) => expect(timing).toEqual(timed("2025-03-09", "08:00", 30, NEW_YORK)),
    ],
    [
      "across a daylight-saving change: the series keeps the new wall time on its own date",
      timed("2025-03-20", "09:00", 30),
      "2025-04-02T07:00:00Z",
      timed("2025-04-02", "10:00", 30),
      (timing) => {
        expect(timing.kind === "timed" && [msToDate(timing.start, BERLIN), msToTime(timing.start, BERLIN)]).toEqual(["2025-03-20", "10:00"]);
      },
    ],
    [
      "mixed kinds: the new timing becomes the series'",
      timed("2025-03-08", "09:00", 30),
      third,
      allDay("2025-03-10", "2025-03-11"),
      (timing) => expect(timing).toEqual(allDay("2025-03-10", "2025-03-11")),
    ],
  ])("%s", (_name, seriesTiming, rid, moved, check) => {
    const series = event({ timing: seriesTiming });
    const rows = applyEditScope({ series, exceptions: [], recurrenceId: rid, scope: "all", patch: { timing: moved }, now: NOW, newId });
    expect(summary(rows)).toEqual([{ how: "edit timing,updatedAt", id: "series" }]);
    check(entryItem(rows[0]!).timing);
  });

  const series = event();
  const exceptions = [
    exception(series, third, { title: "Kept title" }),
    exception(series, "2025-03-09T08:00:00Z", { deletedAt: EARLIER }),
    exception(event({ id: "other" }), third),
  ];
  test.each<[string, EventPatch, string[]]>([
    ["a rename leaves the exceptions alone", { title: "Daily" }, []],
    ["a timing change deletes the exceptions it orphans", { timing: timed("2025-03-10", "11:00", 30) }, [exceptionId("series", third)]],
    ["removing the rule keeps only the first occurrence's exceptions", { recurrence: null }, [exceptionId("series", third)]],
  ])("%s", (_name, patch, deleted) => {
    const rows = applyEditScope({ series, exceptions, recurrenceId: third, scope: "all", patch, now: NOW, newId });
    expect(summary(rows.slice(1), ["deletedAt"])).toEqual(deleted.map((id) => ({ how: "edit deletedAt,updatedAt", id, deletedAt: NOW })));
  });
});

describe("an edit of this and following events", () => {
  // A daily 15:00 Berlin series from 6 March; its fifth occurrence is 10 March, 14:00 UTC.
  const fifth = "2025-03-10T14:00:00Z";
  const counted = event({ timing: timed("2025-03-06", "15:00", 60), recurrence: "FREQ=DAILY;COUNT=10" });
  const overrides = [
    exception(counted, fifth, { title: "Moved fifth", timing: timed("2025-03-10", "16:00", 60) }),
    exception(counted, "2025-03-12T14:00:00Z", { title: "Twelfth" }),
    exception(counted, "2025-03-08T14:00:00Z", { title: "Before" }),
  ];

  test("COUNT: the old series is cut, the new one counts on, overrides move or go", () => {
    const rows = applyEditScope({ series: counted, exceptions: overrides.slice(1), recurrenceId: fifth, scope: "following", patch: { title: "Planning" }, now: NOW, newId });
    expect(summary(rows, ["recurrence", "title", "seriesId", "splitFromId", "deletedAt"])).toEqual([
      { how: "edit recurrence,updatedAt", id: "series", recurrence: "FREQ=DAILY;UNTIL=20250310T135959Z", title: "Stand-up", seriesId: undefined, splitFromId: undefined, deletedAt: undefined },
      { how: "whole", id: "new-series", recurrence: "FREQ=DAILY;COUNT=6", title: "Planning", seriesId: undefined, splitFromId: "series", deletedAt: undefined },
      { how: "edit deletedAt,updatedAt", id: exceptionId("series", "2025-03-12T14:00:00Z"), recurrence: undefined, title: "Twelfth", seriesId: "series", splitFromId: undefined, deletedAt: NOW },
      { how: "whole", id: exceptionId("new-series", "2025-03-12T14:00:00Z"), recurrence: undefined, title: "Twelfth", seriesId: "new-series", splitFromId: undefined, deletedAt: undefined },
    ]);
    const created = entryItem(rows[1]!);
    expect(created).toMatchObject({ timing: timed("2025-03-10", "15:00", 60), createdAt: NOW, updatedAt: NOW, source: "local" });
    expect(created.externalId).toBeUndefined();
    expect(entryItem(rows[3]!)).toMatchObject({ createdAt: EARLIER, updatedAt: NOW, recurrenceId: "2025-03-12T14:00:00Z" });
  });

  test("an already-moved occurrence starts the new series where it was moved; later overrides that no longer fit go", () => {
    const rows = applyEditScope({ series: counted, exceptions: overrides, recurrenceId: fifth, scope: "following", patch: {}, now: NOW, newId });
    expect(summary(rows, ["title"])).toEqual([
      { how: "edit recurrence,updatedAt", id: "series", title: "Stand-up" },
      { how: "whole", id: "new-series", title: "Moved fifth" },
      { how: "edit deletedAt,updatedAt", id: exceptionId("series", fifth), title: "Moved fifth" },
      { how: "edit deletedAt,updatedAt", id: exceptionId("series", "2025-03-12T14:00:00Z"), title: "Twelfth" },
    ]);
    expect(entryItem(rows[1]!).timing).toEqual(timed("2025-03-10", "16:00", 60));
  });

  test.each<[string, Timing, string, string, string, string]>([
    ["all-day with UNTIL: cut the day before, UNTIL kept", allDay("2025-03-10", "2025-03-11"), "FREQ=DAILY;UNTIL=20250320", "2025-03-12", "FREQ=DAILY;UNTIL=20250311", "FREQ=DAILY;UNTIL=20250320"],
    ["all-day weekly with COUNT", allDay("2025-03-03", "2025-03-04"), "FREQ=WEEKLY;COUNT=4", "2025-03-10", "FREQ=WEEKLY;UNTIL=20250309", "FREQ=WEEKLY;COUNT=3"],
    ["timed with UNTIL: cut one second before", timed("2025-03-08", "09:00", 30), "FREQ=DAILY;UNTIL=20250401T000000Z", third, "FREQ=DAILY;UNTIL=20250310T075959Z", "FREQ=DAILY;UNTIL=20250401T000000Z"],
  ])("%s", (_name, timing, rule, rid, oldRule, newRule) => {
    const series = event({ timing, recurrence: rule });
    const rows = applyEditScope({ series, exceptions: [], recurrenceId: rid, scope: "following", patch: {}, now: NOW, newId });
    expect(summary(rows, ["recurrence"])).toEqual([
      { how: "edit recurrence,updatedAt", id: "series", recurrence: oldRule },
      { how: "whole", id: "new-series", recurrence: newRule },
    ]);
  });

  test("at the first occurrence it is an edit of all events", () => {
    const args = { series: counted, exceptions: overrides, recurrenceId: recurrenceIdOf(counted.timing), patch: { timing: timed("2025-03-06", "17:00", 60) }, now: NOW, newId };
    expect(applyEditScope({ ...args, scope: "following" })).toEqual(applyEditScope({ ...args, scope: "all" }));
  });
});

describe("deletions", () => {
  const fifth = "2025-03-12T08:00:00Z";
  const series = event({ recurrence: "FREQ=DAILY;COUNT=10" });
  const exceptions = [
    exception(series, "2025-03-09T08:00:00Z"),
    exception(series, fifth),
    exception(series, "2025-03-14T08:00:00Z", { deletedAt: EARLIER }),
    exception(series, "2025-03-15T08:00:00Z"),
  ];
  test.each<[Scope, string, { how: string; id: string; status?: string; deletedAt?: number; recurrence?: string }[]]>([
    ["this", fifth, [{ how: "derived status,deletedAt,updatedAt", id: exceptionId("series", fifth), status: "cancelled", deletedAt: undefined, recurrence: undefined }]],
    [
      "following",
      fifth,
      [
        { how: "edit recurrence,updatedAt", id: "series", status: "confirmed", deletedAt: undefined, recurrence: "FREQ=DAILY;UNTIL=20250312T075959Z" },
        { how: "edit deletedAt,updatedAt", id: exceptionId("series", fifth), status: "confirmed", deletedAt: NOW, recurrence: undefined },
        { how: "edit deletedAt,updatedAt", id: exceptionId("series", "2025-03-15T08:00:00Z"), status: "confirmed", deletedAt: NOW, recurrence: undefined },
      ],
    ],
    [
      "all",
      fifth,
      [
        { how: "edit deletedAt,updatedAt", id: "series", status: "confirmed", deletedAt: NOW, recurrence: "FREQ=DAILY;COUNT=10" },
        ...["2025-03-09T08:00:00Z", fifth, "2025-03-15T08:00:00Z"].map((rid) => ({
          how: "edit deletedAt,updatedAt",
          id: exceptionId("series", rid),
          status: "confirmed",
          deletedAt: NOW,
          recurrence: undefined,
        })),
      ],
    ],
  ])("%s", (scope, rid, expected) => {
    const rows = applyDeleteScope({ series, exceptions, recurrenceId: rid, scope, now: NOW, newId });
    expect(summary(rows, ["status", "deletedAt", "recurrence"])).toEqual(expected);
  });

  test("following at the first occurrence deletes all", () => {
    const args = { series, exceptions, recurrenceId: "2025-03-08T08:00:00Z", now: NOW, newId };
    expect(applyDeleteScope({ ...args, scope: "following" })).toEqual(applyDeleteScope({ ...args, scope: "all" }));
  });
});

describe("row helpers", () => {
  test("a patch sets, removes or keeps each field", () => {
    const patched = applyEventPatch(event(), { title: "New", location: null, recurrence: "FREQ=WEEKLY" }, NOW);
    expect(patched).toMatchObject({ title: "New", areaId: "area-1", recurrence: "FREQ=WEEKLY", updatedAt: NOW });
    expect("location" in patched).toBe(false);
  });

  test("a series without a supported rule is not cut", () => {
    const single = event({ recurrence: "FREQ=HOURLY" });
    expect(cutSeriesBefore(single, recurrenceIdOf(single.timing), NOW)).toBe(single);
  });

  test.each<[string, Event, string]>([
    ["a time between occurrences", event(), "2025-03-10T09:00:00Z"],
    ["a date before the series", event({ timing: allDay("2025-03-08", "2025-03-09") }), "2025-03-07"],
    ["text that is no recurrence id", event(), "tomorrow"],
  ])("not an occurrence (%s): every scope fails with the same text", (_name, series, rid) => {
    const message = `recurrenceId ${rid} is not an occurrence of series series`;
    for (const scope of ["this", "following", "all"] as const) {
      expect(() => applyEditScope({ series, exceptions: [], recurrenceId: rid, scope, patch: { title: "x" }, now: NOW, newId })).toThrow(message);
      expect(() => applyDeleteScope({ series, exceptions: [], recurrenceId: rid, scope, now: NOW, newId })).toThrow(message);
    }
  });
});
