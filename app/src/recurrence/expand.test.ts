import { describe, expect, test } from "vitest";
import type { Event, Timing } from "../database/entities";
import { rowToEvent } from "../database/rowMapping";
import { addDays, dateTimeToMs, msToDate, msToTime } from "./dates";
import {
  expandSeries,
  isOccurrence,
  liveExceptionsOf,
  occurrenceTiming,
  occurrencesBefore,
  overridesOf,
  recurrenceIdOf,
  seriesRule,
  timingBounds,
  type Occurrence,
} from "./expand";
import { exceptionId } from "./ids";

const BERLIN = "Europe/Berlin";
const NEW_YORK = "America/New_York";
const utc = (iso: string) => Date.parse(iso);

function event(fields: Partial<Event> & { timing: Timing }): Event {
  return { id: "series-1", createdAt: 1, updatedAt: 1, source: "local", title: "Stand-up", status: "confirmed", reminders: [], ...fields };
}

function timed(date: string, time: string, minutes: number, zone: string): Timing {
  const start = dateTimeToMs(date, time, zone);
  return { kind: "timed", start, end: start + minutes * 60_000, timeZone: zone };
}

function dayRange(fromDate: string, toDate: string, zone: string) {
  return { start: dateTimeToMs(fromDate, "00:00", zone), end: dateTimeToMs(toDate, "00:00", zone) };
}

const ids = (occurrences: Occurrence[]) => occurrences.map((o) => o.recurrenceId);

describe("recurrence ids", () => {
  test.each([
    [{ kind: "allDay", startDate: "2025-03-10", endDate: "2025-03-11" } as Timing, "2025-03-10"],
    [{ kind: "timed", start: utc("2025-03-10T14:00:00.000Z"), end: utc("2025-03-10T15:00:00Z"), timeZone: BERLIN } as Timing, "2025-03-10T14:00:00Z"],
    [{ kind: "timed", start: utc("2025-03-10T14:00:07.999Z"), end: utc("2025-03-10T15:00:00Z"), timeZone: BERLIN } as Timing, "2025-03-10T14:00:07Z"],
    [{ kind: "timed", start: utc("1969-12-31T23:59:59.500Z"), end: 0, timeZone: "UTC" } as Timing, "1969-12-31T23:59:59Z"],
  ])("%j has id %s", (timing, expected) => {
    expect(recurrenceIdOf(timing)).toBe(expected);
  });
});

describe("daylight-saving changes", () => {
  test("a weekly 09:00 series in Berlin keeps its wall time; its ids follow UTC", () => {
    const series = event({ recurrence: "FREQ=WEEKLY", timing: timed("2025-03-17", "09:00", 60, BERLIN) });
    const occurrences = expandSeries({ series, exceptions: [], range: dayRange("2025-03-17", "2025-04-08", BERLIN), timeZone: "Pacific/Auckland" });
    expect(ids(occurrences)).toEqual(["2025-03-17T08:00:00Z", "2025-03-24T08:00:00Z", "2025-03-31T07:00:00Z", "2025-04-07T07:00:00Z"]);
    for (const o of occurrences) {
      if (o.timing.kind !== "timed") throw new Error("timed expected");
      expect(msToTime(o.timing.start, BERLIN)).toBe("09:00");
      expect(o.timing.end - o.timing.start).toBe(3_600_000);
    }
  });

  test.each([
    [BERLIN, "2025-03-20", "2025-03-30", "2025-10-26"],
    [NEW_YORK, "2025-03-01", "2025-03-09", "2025-11-02"],
  ])("a daily timed series in %s keeps its wall time through both changes", (zone, firstDate, springDate, fallDate) => {
    const series = event({ recurrence: "FREQ=DAILY", timing: timed(firstDate, "08:15", 45, zone) });
    const occurrences = expandSeries({ series, exceptions: [], range: dayRange(firstDate, addDays(fallDate, 3), zone), timeZone: "Pacific/Auckland" });
    const dates = occurrences.map((o) => (o.timing.kind === "timed" ? msToDate(o.timing.start, zone) : ""));
    expect(dates[0]).toBe(firstDate);
    expect(dates).toContain(springDate);
    expect(dates).toContain(fallDate);
    for (let i = 1; i < dates.length; i += 1) expect(dates[i]).toBe(addDays(dates[i - 1]!, 1));
    for (const o of occurrences) {
      if (o.timing.kind !== "timed") throw new Error("timed expected");
      expect(msToTime(o.timing.start, zone)).toBe("08:15");
      expect(o.timing.end - o.timing.start).toBe(45 * 60_000);
      expect(isOccurrence(series, o.recurrenceId)).toBe(true);
    }
  });

  test.each([
    // zone, first date, wall time, change day, its UTC id, its wall time (a skipped time moves forward, a repeated one takes the earlier)
    [BERLIN, "2025-03-29", "02:30", "2025-03-30", "2025-03-30T01:30:00Z", "03:30"],
    [BERLIN, "2025-10-25", "02:30", "2025-10-26", "2025-10-26T00:30:00Z", "02:30"],
    [NEW_YORK, "2025-03-08", "02:30", "2025-03-09", "2025-03-09T07:30:00Z", "03:30"],
    [NEW_YORK, "2025-11-01", "01:30", "2025-11-02", "2025-11-02T05:30:00Z", "01:30"],
  ])("in %s a daily series from %s at %s on the change day %s", (zone, firstDate, time, changeDate, changeId, changeTime) => {
    const series = event({ recurrence: "FREQ=DAILY", timing: timed(firstDate, time, 30, zone) });
    const occurrences = expandSeries({ series, exceptions: [], range: dayRange(firstDate, addDays(changeDate, 2), zone), timeZone: zone });
    expect(occurrences.map((o) => o.recurrenceId)[1]).toBe(changeId);
    expect(occurrences.map((o) => (o.timing.kind === "timed" ? msToTime(o.timing.start, zone) : ""))).toEqual([time, changeTime, time]);
    expect(isOccurrence(series, changeId)).toBe(true);
  });

  test("an all-day series lists the same dates from every zone; only its bounds move", () => {
    const series = event({ recurrence: "FREQ=DAILY", timing: { kind: "allDay", startDate: "2025-03-28", endDate: "2025-03-29" } });
    const berlin = expandSeries({ series, exceptions: [], range: dayRange("2025-03-28", "2025-04-01", BERLIN), timeZone: BERLIN });
    const newYork = expandSeries({ series, exceptions: [], range: dayRange("2025-03-28", "2025-04-01", NEW_YORK), timeZone: NEW_YORK });
    const expected = ["2025-03-28", "2025-03-29", "2025-03-30", "2025-03-31"];
    expect(ids(berlin)).toEqual(expected);
    expect(ids(newYork)).toEqual(expected);
    expect(newYork.map((o) => o.timing)).toEqual(berlin.map((o) => o.timing));
    const changeDay = berlin[2]!.timing;
    expect(timingBounds(changeDay, BERLIN)).toEqual({ start: utc("2025-03-29T23:00:00Z"), end: utc("2025-03-30T22:00:00Z") });
    expect(timingBounds(changeDay, NEW_YORK)).toEqual({ start: utc("2025-03-30T04:00:00Z"), end: utc("2025-03-31T04:00:00Z") });
  });
});

describe("rule ends", () => {
  test("a date UNTIL is read in the series' own zone, an instant UNTIL as the instant", () => {
    const timing = timed("2025-03-08", "23:30", 30, NEW_YORK);
    const range = dayRange("2025-03-08", "2025-03-14", NEW_YORK);
    const byDate = event({ recurrence: "FREQ=DAILY;UNTIL=20250310", timing });
    const byInstant = event({ recurrence: "FREQ=DAILY;UNTIL=20250311T000000Z", timing });
    expect(ids(expandSeries({ series: byDate, exceptions: [], range, timeZone: "UTC" }))).toEqual([
      "2025-03-09T04:30:00Z", "2025-03-10T03:30:00Z", "2025-03-11T03:30:00Z",
    ]);
    expect(ids(expandSeries({ series: byInstant, exceptions: [], range, timeZone: "UTC" }))).toEqual([
      "2025-03-09T04:30:00Z", "2025-03-10T03:30:00Z",
    ]);
  });

  test("COUNT counts from the start, also when the view begins later", () => {
    const series = event({ recurrence: "FREQ=WEEKLY;BYDAY=MO,TH;COUNT=3", timing: timed("2025-03-03", "10:00", 60, BERLIN) });
    expect(ids(expandSeries({ series, exceptions: [], range: dayRange("2025-03-05", "2025-04-30", BERLIN), timeZone: BERLIN }))).toEqual([
      "2025-03-06T09:00:00Z", "2025-03-10T09:00:00Z",
    ]);
    expect(occurrencesBefore(series, "2025-03-10T09:00:00Z")).toBe(2);
  });
});

describe("the start and the rule", () => {
  test("a start that the rule does not select is no occurrence", () => {
    const series = event({ recurrence: "FREQ=WEEKLY;BYDAY=MO", timing: timed("2025-03-05", "09:00", 60, BERLIN) }); // a Wednesday
    const occurrences = expandSeries({ series, exceptions: [], range: dayRange("2025-03-01", "2025-03-12", BERLIN), timeZone: BERLIN });
    expect(ids(occurrences)).toEqual(["2025-03-10T08:00:00Z"]);
    expect(isOccurrence(series, "2025-03-05T08:00:00Z")).toBe(false);
    expect(occurrencesBefore(series, "2025-03-17T08:00:00Z")).toBe(1);
  });

  test("text outside the subset makes a single event at its own time", () => {
    for (const recurrence of ["FREQ=DAILY;WKST=MO", "FREQ=DAILY;COUNT=5;UNTIL=20250310", "every day"]) {
      const series = event({ recurrence, timing: timed("2025-03-05", "09:00", 60, BERLIN) });
      expect(seriesRule(series)).toBeUndefined();
      expect(ids(expandSeries({ series, exceptions: [], range: dayRange("2025-03-01", "2025-04-01", BERLIN), timeZone: BERLIN }))).toEqual([
        "2025-03-05T08:00:00Z",
      ]);
      expect(isOccurrence(series, "2025-03-05T08:00:00Z")).toBe(true);
      expect(isOccurrence(series, "2025-03-06T08:00:00Z")).toBe(false);
      expect(occurrencesBefore(series, "2025-03-05T08:00:00Z")).toBe(0);
    }
  });

  test.each([
    ["2025-03-10T08:00:00Z", true],
    ["2025-03-10T08:00:00.000Z", false],
    ["2025-03-10T08:00Z", false],
    ["2025-03-10T08:00:00z", false],
    ["2025-03-10", false],
    ["2025-02-30T08:00:00Z", false],
    ["2025-03-11T08:00:00Z", false],
  ])("a timed series' id %j is an occurrence: %s", (id, expected) => {
    const series = event({ recurrence: "FREQ=WEEKLY;BYDAY=MO", timing: timed("2025-03-03", "09:00", 60, BERLIN) });
    expect(isOccurrence(series, id)).toBe(expected);
  });

  test("an all-day series takes only date ids", () => {
    const series = event({ recurrence: "FREQ=WEEKLY", timing: { kind: "allDay", startDate: "2025-03-03", endDate: "2025-03-05" } });
    expect(isOccurrence(series, "2025-03-10")).toBe(true);
    expect(isOccurrence(series, "2025-03-10T00:00:00Z")).toBe(false);
    expect(isOccurrence(series, "2025-03-11")).toBe(false);
    expect(occurrenceTiming(series, "2025-03-10")).toEqual({ kind: "allDay", startDate: "2025-03-10", endDate: "2025-03-12" });
  });

  test("a start stored with milliseconds still owns its ids", () => {
    const timing: Timing = { kind: "timed", start: utc("2025-03-03T08:00:00.250Z"), end: utc("2025-03-03T09:00:00.250Z"), timeZone: BERLIN };
    const series = event({ recurrence: "FREQ=DAILY", timing });
    expect(isOccurrence(series, "2025-03-04T08:00:00Z")).toBe(true);
    expect(occurrenceTiming(series, "2025-03-04T08:00:00Z")).toEqual({ ...timing, start: utc("2025-03-04T08:00:00Z"), end: utc("2025-03-04T09:00:00Z") });
  });
});

describe("ranges", () => {
  test("are half-open", () => {
    const series = event({ timing: timed("2025-03-10", "09:00", 60, BERLIN) });
    const { start, end } = timingBounds(series.timing, BERLIN);
    const listed = (range: { start: number; end: number }) => expandSeries({ series, exceptions: [], range, timeZone: BERLIN }).length;
    expect(listed({ start: end, end: end + 1 })).toBe(0);
    expect(listed({ start: start - 1, end: start })).toBe(0);
    expect(listed({ start: end - 1, end })).toBe(1);
    const allDay = event({ timing: { kind: "allDay", startDate: "2025-03-10", endDate: "2025-03-11" } });
    expect(expandSeries({ series: allDay, exceptions: [], range: dayRange("2025-03-10", "2025-03-11", BERLIN), timeZone: BERLIN })).toHaveLength(1);
    expect(expandSeries({ series: allDay, exceptions: [], range: dayRange("2025-03-11", "2025-03-12", BERLIN), timeZone: BERLIN })).toHaveLength(0);
  });

  test("occurrences sort by start, then by recurrence id", () => {
    const series = event({ recurrence: "FREQ=DAILY", timing: timed("2025-03-10", "09:00", 60, BERLIN) });
    const movedEarlier = event({ id: "e1", seriesId: series.id, recurrenceId: "2025-03-12T08:00:00Z", timing: timed("2025-03-11", "07:00", 30, BERLIN) });
    const movedOntoAnother = event({ id: "e2", seriesId: series.id, recurrenceId: "2025-03-13T08:00:00Z", timing: timed("2025-03-10", "09:00", 60, BERLIN) });
    const listed = expandSeries({ series, exceptions: [movedOntoAnother, movedEarlier], range: dayRange("2025-03-10", "2025-03-14", BERLIN), timeZone: BERLIN });
    expect(listed.map((o) => [o.recurrenceId, o.event.id])).toEqual([
      ["2025-03-10T08:00:00Z", "series-1"],
      ["2025-03-13T08:00:00Z", "e2"],
      ["2025-03-12T08:00:00Z", "e1"],
      ["2025-03-11T08:00:00Z", "series-1"],
    ]);
    const allDay = event({ recurrence: "FREQ=DAILY", timing: { kind: "allDay", startDate: "2025-03-09", endDate: "2025-03-12" } });
    expect(ids(expandSeries({ series: allDay, exceptions: [], range: dayRange("2025-03-11", "2025-03-12", BERLIN), timeZone: BERLIN }))).toEqual([
      "2025-03-09", "2025-03-10", "2025-03-11",
    ]);
  });
});

describe("exceptions", () => {
  const series = event({ id: "series-1", recurrence: "FREQ=WEEKLY;BYDAY=MO", timing: timed("2025-03-03", "09:00", 60, BERLIN) });
  const mondayId = "2025-03-10T08:00:00Z";
  function exception(fields: Partial<Event>): Event {
    return event({
      id: exceptionId(series.id, mondayId), seriesId: series.id, recurrenceId: mondayId, title: "Moved",
      timing: timed("2025-03-12", "14:00", 60, BERLIN), updatedAt: 5, ...fields,
    });
  }

  test("a moved occurrence shows where it went, and no longer where it was", () => {
    const moved = exception({});
    const onWednesday = expandSeries({ series, exceptions: [moved], range: dayRange("2025-03-12", "2025-03-13", BERLIN), timeZone: BERLIN });
    expect(onWednesday).toEqual([{ seriesId: "series-1", recurrenceId: mondayId, event: moved, timing: moved.timing }]);
    expect(expandSeries({ series, exceptions: [moved], range: dayRange("2025-03-10", "2025-03-11", BERLIN), timeZone: BERLIN })).toEqual([]);
  });

  test("the newest exception wins: later updatedAt, then the larger id; a deleted newest one restores the plain occurrence", () => {
    const older = exception({ id: "b", updatedAt: 5, title: "older" });
    const newer = exception({ id: "a", updatedAt: 6, title: "newer" });
    const tieWinner = exception({ id: "c", updatedAt: 6, title: "tie" });
    expect(overridesOf(series, [older, newer]).get(mondayId)?.title).toBe("newer");
    expect(overridesOf(series, [tieWinner, newer, older]).get(mondayId)?.title).toBe("tie");
    const deletedNewest = exception({ id: "d", updatedAt: 7, deletedAt: 7 });
    const listed = expandSeries({ series, exceptions: [older, deletedNewest], range: dayRange("2025-03-10", "2025-03-13", BERLIN), timeZone: BERLIN });
    expect(listed.map((o) => o.event.id)).toEqual(["series-1"]);
    expect(liveExceptionsOf(series, [older, deletedNewest])).toEqual([older]);
  });

  test("a cancelled exception hides its occurrence; a cancelled or deleted series shows nothing", () => {
    const range = dayRange("2025-03-03", "2025-03-18", BERLIN);
    const cancelled = exception({ status: "cancelled" });
    expect(ids(expandSeries({ series, exceptions: [cancelled], range, timeZone: BERLIN }))).toEqual(["2025-03-03T08:00:00Z", "2025-03-17T08:00:00Z"]);
    expect(expandSeries({ series: { ...series, status: "cancelled" }, exceptions: [exception({})], range, timeZone: BERLIN })).toEqual([]);
    expect(expandSeries({ series: { ...series, deletedAt: 9 }, exceptions: [exception({})], range, timeZone: BERLIN })).toEqual([]);
  });

  test("exceptions of other series, and ids that are no occurrence, are ignored", () => {
    const otherSeries = exception({ seriesId: "series-2" });
    const notAnOccurrence = exception({ recurrenceId: "2025-03-11T08:00:00Z" });
    const range = dayRange("2025-03-10", "2025-03-13", BERLIN);
    expect(expandSeries({ series, exceptions: [otherSeries, notAnOccurrence], range, timeZone: BERLIN }).map((o) => o.event.id)).toEqual(["series-1"]);
  });

  test("a series split off another takes over the first series' exceptions of its own occurrences", () => {
    const following = event({ id: "series-2", splitFromId: "series-1", recurrence: "FREQ=WEEKLY;BYDAY=MO", timing: timed("2025-03-10", "09:00", 60, BERLIN) });
    const carried = exception({});
    const beforeSplit = exception({ id: "x", recurrenceId: "2025-03-03T08:00:00Z" });
    expect(liveExceptionsOf(following, [carried, beforeSplit])).toEqual([carried]);
    expect(expandSeries({ series: following, exceptions: [carried, beforeSplit], range: dayRange("2025-03-12", "2025-03-13", BERLIN), timeZone: BERLIN }))
      .toEqual([{ seriesId: "series-2", recurrenceId: mondayId, event: carried, timing: carried.timing }]);
  });
});

describe("rows that do not hold what they should", () => {
  const range = dayRange("2025-03-01", "2025-04-01", BERLIN);
  const row = (columns: Record<string, unknown>) => {
    const mapped = rowToEvent({ id: "r1", created_at: 1, updated_at: 1, title: "From elsewhere", status: "confirmed", reminders: "[]", ...columns });
    if (!mapped) throw new Error("row expected");
    return mapped;
  };

  test.each([
    ["an all-day row without dates", { all_day: 1, rrule: "FREQ=DAILY" }, []],
    ["an impossible all-day date", { all_day: 1, start_date: "2025-02-30", end_date: "2025-03-01", rrule: "FREQ=DAILY" }, []],
    ["a timed row without a zone, repeating", { all_day: 0, start_at: utc("2025-03-05T08:00:00Z"), end_at: utc("2025-03-05T09:00:00Z"), tz: "", rrule: "FREQ=DAILY" }, ["2025-03-05T08:00:00Z"]],
    ["a timed row with an unknown zone", { all_day: 0, start_at: utc("2025-03-05T08:00:00Z"), end_at: utc("2025-03-05T09:00:00Z"), tz: "Mars/Olympus_Mons", rrule: "FREQ=WEEKLY" }, ["2025-03-05T08:00:00Z"]],
    ["a timed row with fractional instants", { all_day: 0, start_at: 1.5, end_at: 2.5, tz: BERLIN }, []],
    ["a rule with an unknown part", { all_day: 1, start_date: "2025-03-05", end_date: "2025-03-06", rrule: "FREQ=DAILY;BYHOUR=9" }, ["2025-03-05"]],
    ["a rule with both COUNT and UNTIL", { all_day: 1, start_date: "2025-03-05", end_date: "2025-03-06", rrule: "FREQ=DAILY;COUNT=2;UNTIL=20250310" }, ["2025-03-05"]],
  ])("%s gives what can be placed and never throws", (_, columns, expected) => {
    const series = row(columns);
    expect(ids(expandSeries({ series, exceptions: [], range, timeZone: BERLIN }))).toEqual(expected);
    expect(() => isOccurrence(series, "2025-03-05")).not.toThrow();
    expect(() => occurrencesBefore(series, "2025-03-06T08:00:00Z")).not.toThrow();
  });

  test("an exception whose own timing cannot be placed still overrides, without breaking the list", () => {
    const series = event({ recurrence: "FREQ=DAILY", timing: timed("2025-03-05", "09:00", 60, BERLIN) });
    const broken = row({ id: "e1", all_day: 1, start_date: "", series_id: series.id, recurrence_id: "2025-03-06T08:00:00Z" });
    expect(ids(expandSeries({ series, exceptions: [broken], range: dayRange("2025-03-05", "2025-03-08", BERLIN), timeZone: BERLIN }))).toEqual([
      "2025-03-05T08:00:00Z", "2025-03-07T08:00:00Z",
    ]);
  });
});

describe("a short range", () => {
  // Each day's list must be the wide range's list cut down to that day: exceptions far from a day may be
  // passed over without changing what it shows.
  const zones = [BERLIN, NEW_YORK, "Asia/Kolkata"];
  const moved = (series: Event, id: string, recurrenceId: string, timing: Timing, fields: Partial<Event> = {}): Event =>
    event({ id, seriesId: series.id, recurrenceId, timing, title: id, updatedAt: 5, ...fields });
  const cases: [string, Event, (series: Event) => Event[]][] = [
    ["daily in Berlin across the spring change", event({ recurrence: "FREQ=DAILY", timing: timed("2025-03-20", "02:30", 60, BERLIN) }), (s) => [
      moved(s, "later", "2025-03-28T01:30:00Z", timed("2025-04-02", "10:00", 30, BERLIN)),
      moved(s, "earlier", "2025-04-03T00:30:00Z", timed("2025-03-27", "23:30", 90, BERLIN)),
      moved(s, "cancelled", "2025-03-29T01:30:00Z", timed("2025-03-29", "02:30", 60, BERLIN), { status: "cancelled" }),
      moved(s, "far", "2025-03-21T01:30:00Z", timed("2026-01-01", "09:00", 60, BERLIN)),
    ]],
    ["weekly with an interval in New York across the fall change", event({ recurrence: "FREQ=WEEKLY;INTERVAL=2;BYDAY=SU,TU", timing: timed("2025-10-05", "01:30", 45, NEW_YORK) }), (s) => [
      moved(s, "older", "2025-10-19T05:30:00Z", timed("2025-10-30", "08:00", 60, NEW_YORK), { updatedAt: 4 }),
      moved(s, "newer", "2025-10-19T05:30:00Z", timed("2025-10-31", "08:00", 60, NEW_YORK), { updatedAt: 6 }),
      moved(s, "deleted newest", "2025-11-02T06:30:00Z", timed("2025-10-25", "08:00", 60, NEW_YORK), { updatedAt: 9, deletedAt: 9 }),
      moved(s, "deleted older", "2025-11-02T06:30:00Z", timed("2025-10-26", "08:00", 60, NEW_YORK), { updatedAt: 2 }),
      moved(s, "no occurrence", "2025-10-20T05:30:00Z", timed("2025-10-27", "08:00", 60, NEW_YORK)),
    ]],
    ["monthly with COUNT", event({ recurrence: "FREQ=MONTHLY;BYDAY=-1SU;COUNT=3", timing: timed("2025-08-31", "23:00", 180, "Asia/Kolkata") }), (s) => [
      moved(s, "overnight", "2025-09-28T17:30:00Z", timed("2025-10-27", "22:00", 240, BERLIN)),
    ]],
    ["daily until a date, all day over two days", event({ recurrence: "FREQ=DAILY;INTERVAL=3;UNTIL=20251103", timing: { kind: "allDay", startDate: "2025-10-20", endDate: "2025-10-22" } }), (s) => [
      moved(s, "all-day moved", "2025-10-23", { kind: "allDay", startDate: "2025-11-04", endDate: "2025-11-05" }),
      moved(s, "timed instead", "2025-10-29", timed("2025-10-24", "12:00", 60, NEW_YORK)),
      moved(s, "unplaceable", "2025-11-01", { kind: "allDay", startDate: "", endDate: "" }),
    ]],
    ["weekly until an instant, starting with milliseconds", event({ recurrence: "FREQ=WEEKLY;UNTIL=20251110T000000Z", timing: { kind: "timed", start: utc("2025-10-06T21:59:59.500Z"), end: utc("2025-10-06T22:30:00Z"), timeZone: BERLIN } }), (s) => [
      moved(s, "second named", "2025-10-20T21:59:59Z", timed("2025-10-29", "06:00", 30, BERLIN)),
    ]],
  ];

  test.each(cases)("%s: every day shows what the wide range shows on it", (_, series, exceptionsOf) => {
    const exceptions = exceptionsOf(series);
    for (const timeZone of zones) {
      const wide = expandSeries({ series, exceptions, range: dayRange("2025-03-01", "2026-02-01", timeZone), timeZone });
      let shown = 0;
      for (let date = "2025-03-18"; date < "2025-11-12"; date = addDays(date, 1)) {
        if (date === "2025-04-10") date = "2025-09-24";
        const range = dayRange(date, addDays(date, 1), timeZone);
        const day = expandSeries({ series, exceptions, range, timeZone });
        const { start, end } = range;
        expect(day, `${date} in ${timeZone}`).toEqual(wide.filter((o) => {
          const bounds = timingBounds(o.timing, timeZone);
          return bounds.start < end && bounds.end > start;
        }));
        shown += day.filter((o) => o.event !== series).length;
      }
      expect(shown, "some days show an exception").toBeGreaterThan(0);
    }
  });
});
