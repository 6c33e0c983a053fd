import { describe, expect, test } from "vitest";
import { dateTimeToMs } from "../recurrence/dates";
import { dayBounds } from "../tasks/dayView";
import {
  blockPlacement,
  boxInDay,
  dayShiftMs,
  hourLabel,
  initialScrollTop,
  layoutLanes,
  minimumResizeMs,
  minuteAtOffset,
  movedRange,
  nowLineTop,
  resizedRange,
  showsTimeLine,
  snappedTravelMinutes,
} from "./gridGeometry";

// The process zone is whatever the runner has (the date suites run these under other zones); every zone here is
// passed in, so nothing may depend on the process's own.
const zone = "Europe/Berlin";
const at = (date: string, time: string): number => dateTimeToMs(date, time, zone);
const hour = 3_600_000;
const minute = 60_000;

describe("minuteAtOffset", () => {
  test.each([
    [0, 0],
    [-30, 0],
    [6.99, 0],
    [7, 15], // exactly half a step (7.5 minutes) goes up
    [14, 15],
    [56, 60],
    [1344, 1440],
    [1400, 1440],
    [30, 30], // 32.1 minutes
  ])("%f px is minute %i", (offset, expected) => {
    expect(minuteAtOffset(offset)).toBe(expected);
  });

  test("a travel snaps both ways without going below zero or -0", () => {
    expect(snappedTravelMinutes(30)).toBe(30);
    expect(snappedTravelMinutes(-30)).toBe(-30);
    expect(Object.is(snappedTravelMinutes(-3), 0)).toBe(true);
  });
});

describe("layoutLanes", () => {
  const lanesOf = (ranges: [string, string, string][]) => {
    const lanes = layoutLanes(ranges.map(([key, from, to]) => ({ key, start: at("2025-03-10", from), end: at("2025-03-10", to) })));
    return Object.fromEntries([...lanes].map(([key, lane]) => [key, [lane.column, lane.columns]]));
  };

  test.each<[string, [string, string, string][], Record<string, [number, number]>]>([
    [
      "overlap shares a cluster; a later item that only touches opens a new one",
      [["a", "09:00", "10:00"], ["b", "09:30", "10:30"], ["c", "10:30", "11:00"]],
      { a: [0, 2], b: [1, 2], c: [0, 1] },
    ],
    [
      "nested items reuse a freed lane",
      [["long", "09:00", "12:00"], ["first", "09:00", "10:00"], ["second", "10:00", "11:00"]],
      { long: [0, 2], first: [1, 2], second: [1, 2] },
    ],
    [
      "equal starts put the longer first, whatever the given order",
      [["short", "09:00", "09:30"], ["long", "09:00", "11:00"]],
      { long: [0, 2], short: [1, 2] },
    ],
    ["touching is not overlapping", [["a", "09:00", "10:00"], ["b", "10:00", "11:00"]], { a: [0, 1], b: [0, 1] }],
    [
      "a cluster counts every lane it used",
      [["a", "09:00", "13:00"], ["b", "09:00", "10:00"], ["c", "09:30", "10:30"], ["d", "11:00", "12:00"]],
      { a: [0, 3], b: [1, 3], c: [2, 3], d: [1, 3] },
    ],
  ])("%s", (_, ranges, expected) => {
    expect(lanesOf(ranges)).toEqual(expected);
  });
});

describe("boxes and blocks", () => {
  const day = dayBounds("2025-03-10", zone);

  test.each([
    ["an hour at 09:00", at("2025-03-10", "09:00"), at("2025-03-10", "10:00"), { top: 504, height: 56 }, true],
    ["5 minutes is held at the floor and shows no time", at("2025-03-10", "09:00"), at("2025-03-10", "09:05"), { top: 504, height: 20 }, false],
    ["crossing midnight into the day", at("2025-03-09", "23:00"), at("2025-03-10", "01:30"), { top: 0, height: 84 }, true],
    ["crossing midnight out of the day", at("2025-03-10", "23:00"), at("2025-03-11", "01:00"), { top: 1288, height: 56 }, true],
    ["38 minutes reaches the time line's height", at("2025-03-10", "09:00"), at("2025-03-10", "09:39"), { top: 504, height: 36.4 }, true],
  ])("%s", (_, start, end, expected, hasTime) => {
    const box = boxInDay({ start, end }, day)!;
    expect(box.top).toBeCloseTo(expected.top, 6);
    expect(box.height).toBeCloseTo(expected.height, 6);
    expect(showsTimeLine(box)).toBe(hasTime);
  });

  test("ranges touching the day's edges are not in it", () => {
    expect(boxInDay({ start: at("2025-03-09", "22:00"), end: day.start }, day)).toBeUndefined();
    expect(boxInDay({ start: day.end, end: day.end + hour }, day)).toBeUndefined();
  });

  test("drawn with a 1 px gap below, at least 19 px, and lanes by their edges", () => {
    expect(blockPlacement({ top: 504, height: 20 }, { column: 0, columns: 1 })).toEqual({ top: 504, height: 19, left: "0%", right: "0%" });
    expect(blockPlacement({ top: 0, height: 56 }, { column: 1, columns: 2 })).toMatchObject({ height: 55, left: "50%", right: "0%" });
    expect(blockPlacement({ top: 0, height: 56 }, { column: 0, columns: 3 })).toMatchObject({ left: "0%", right: "66.66666666666667%" });
  });

  test("on the day the clock goes forward, blocks sit by time elapsed since midnight", () => {
    // 30 March 2025: 02:00 becomes 03:00 in Berlin, so 04:00 is three hours in.
    const changeDay = dayBounds("2025-03-30", zone);
    expect(changeDay.end - changeDay.start).toBe(23 * hour);
    expect(boxInDay({ start: at("2025-03-30", "04:00"), end: at("2025-03-30", "05:00") }, changeDay)?.top).toBe(3 * 56);
  });

  test("the last hour of a 25-hour day runs below the rows", () => {
    const longDay = dayBounds("2025-10-26", zone);
    expect(boxInDay({ start: at("2025-10-26", "23:00"), end: longDay.end }, longDay)).toEqual({ top: 24 * 56, height: 56 });
  });
});

describe("drag arithmetic", () => {
  const original = { start: at("2025-03-10", "10:07"), end: at("2025-03-10", "11:07") };

  test("a move adds the snapped change and keeps an off-grid offset and the length", () => {
    expect(movedRange(original, 0, snappedTravelMinutes(30))).toEqual({ start: at("2025-03-10", "10:37"), end: at("2025-03-10", "11:37") });
    expect(movedRange(original, 0, snappedTravelMinutes(14))).toEqual({ start: at("2025-03-10", "10:22"), end: at("2025-03-10", "11:22") });
  });

  test.each([
    ["a plain day", "2025-03-10", "2025-03-11", 24],
    ["back a day", "2025-03-11", "2025-03-10", -24],
    ["onto the spring change day", "2025-03-29", "2025-03-30", 24],
    ["across the spring change", "2025-03-30", "2025-03-31", 23],
    ["two days across the spring change", "2025-03-29", "2025-03-31", 47],
    ["across the autumn change", "2025-10-26", "2025-10-27", 25],
    ["onto the autumn change day", "2025-10-25", "2025-10-26", 24],
    ["over the autumn change", "2025-10-26", "2025-10-25", -24],
    ["the whole autumn day", "2025-10-25", "2025-10-27", 49],
  ])("day shift, %s", (_, from, to, hours) => {
    expect(dayShiftMs(from, to, zone)).toBe(hours * hour);
  });

  test("a cross-day move keeps the block's height in the column across a clock change", () => {
    // 10:00 on the short day is nine hours in; on the next day nine hours in is 09:00.
    const sunday = { start: at("2025-03-30", "10:00"), end: at("2025-03-30", "11:00") };
    expect(movedRange(sunday, dayShiftMs("2025-03-30", "2025-03-31", zone), 15)).toEqual({
      start: at("2025-03-31", "09:15"),
      end: at("2025-03-31", "10:15"),
    });
  });

  test("a resize keeps the start and stops at the floor, in whole ms rounded up", () => {
    expect(minimumResizeMs).toBe(1_285_715);
    expect(resizedRange(original, 30)).toEqual({ start: original.start, end: original.end + 30 * minute });
    expect(resizedRange(original, -60)).toEqual({ start: original.start, end: original.start + 1_285_715 });
    expect(resizedRange(original, -30)).toEqual({ start: original.start, end: original.start + 30 * minute });
  });
});

describe("labels, now line and first scroll", () => {
  test("hour labels", () => {
    expect([0, 1, 11, 12, 13, 23].map(hourLabel)).toEqual(["", "1 AM", "11 AM", "12 PM", "1 PM", "11 PM"]);
  });

  test("the now line is drawn only within the day, both edges included", () => {
    const day = dayBounds("2025-03-10", zone);
    expect(nowLineTop(day.start, day)).toBe(0);
    expect(nowLineTop(day.start - 1, day)).toBeUndefined();
    expect(nowLineTop(at("2025-03-10", "09:30"), day)).toBeCloseTo(532, 6);
    expect(nowLineTop(day.start + 24 * hour, day)).toBe(1344);
    expect(nowLineTop(day.start + 24 * hour + minute, day)).toBeUndefined();
  });

  test("first scroll: an hour before now in the zone, not below 0; 07:00 when today is not shown", () => {
    expect(initialScrollTop(true, at("2025-03-10", "09:30"), zone)).toBe(8 * 56);
    expect(initialScrollTop(true, at("2025-03-10", "00:20"), zone)).toBe(0);
    expect(initialScrollTop(true, Date.UTC(2025, 2, 10, 8, 30), "America/New_York")).toBe(3 * 56);
    expect(initialScrollTop(false, at("2025-03-10", "15:00"), zone)).toBe(7 * 56);
  });
});
