import { describe, expect, test } from "vitest";
import { dateTimeToMs } from "./dates";
import {
  dateParts,
  formatClockTime,
  formatDayLabel,
  formatMonthYear,
  formatShortDate,
  formatTime,
  formatTimeRange,
  monthName,
  weekdayOf,
  weekdayShortName,
} from "./englishDates";

describe("English date texts", () => {
  test.each([
    ["2025-09-07", "Sun, September 7", "September 2025", "Sep 7"],
    ["2025-01-05", "Sun, January 5", "January 2025", "Jan 5"],
    ["2024-02-29", "Thu, February 29", "February 2024", "Feb 29"],
    ["2025-12-31", "Wed, December 31", "December 2025", "Dec 31"],
  ])("%s", (date, dayLabel, monthYear, shortDate) => {
    expect([formatDayLabel(date), formatMonthYear(date), formatShortDate(date)]).toEqual([dayLabel, monthYear, shortDate]);
  });

  test("the weekday is the calendar's, whatever the process zone", () => {
    expect(weekdayOf("2025-01-05")).toBe(0);
    expect(weekdayOf("2025-01-11")).toBe(6);
  });

  test("malformed dates give defaults and empty names, never an error", () => {
    expect(dateParts("2025")).toEqual({ year: 2025, month: 1, day: 1 });
    expect(dateParts("soon")).toEqual({ year: 0, month: 1, day: 1 });
    expect(monthName("2025-13-01")).toBe("");
    expect(formatMonthYear("2025-13-01")).toBe(" 2025");
    expect(formatShortDate("2025-00-04")).toBe(" 4");
    expect(typeof weekdayShortName("garbage")).toBe("string");
  });

  test.each([
    ["00:00", "12 AM"], ["12:00", "12 PM"], ["12:05", "12:05 PM"], ["09:30", "9:30 AM"], ["13:00", "1 PM"],
    ["23:59", "11:59 PM"], ["9", "9 AM"], ["", "12 AM"],
  ])("formatClockTime(%j) = %s", (time, expected) => {
    expect(formatClockTime(time)).toBe(expected);
  });

  test("times are shown in the zone they are asked for", () => {
    const start = dateTimeToMs("2025-03-10", "09:00", "Europe/Berlin");
    const end = dateTimeToMs("2025-03-10", "10:30", "Europe/Berlin");
    expect(formatTimeRange(start, end, "Europe/Berlin")).toBe("9 AM \u2013 10:30 AM");
    expect(formatTime(start, "America/New_York")).toBe("4 AM");
  });
});
