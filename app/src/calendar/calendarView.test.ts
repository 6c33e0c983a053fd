import { describe, expect, test } from "vitest";
import { calendarTitle, calendarView, monthStep, shownDates, steppedDate, type CalendarView } from "./calendarView";

const zone = "America/New_York";
const view = (mode: string, date: string): CalendarView => {
  const shown = calendarView(mode, date, zone);
  if (shown === undefined) throw new Error(`${mode}/${date} is not a view`);
  return shown;
};

describe("shown dates", () => {
  test("a week runs Monday to Sunday, whatever day it is opened on", () => {
    for (const date of ["2025-01-06", "2025-01-09", "2025-01-12"]) {
      expect(shownDates("week", date)).toEqual(["2025-01-06", "2025-01-07", "2025-01-08", "2025-01-09", "2025-01-10", "2025-01-11", "2025-01-12"]);
    }
  });

  test.each([
    ["2026-02-14", "2026-01-26", "2026-03-08"],
    ["2026-02-01", "2026-01-26", "2026-03-08"],
    ["2025-09-30", "2025-09-01", "2025-10-12"], // the 1st is a Monday
    ["2024-12-31", "2024-11-25", "2025-01-05"],
  ])("month of %s: 42 days from %s to %s", (date, first, last) => {
    const dates = shownDates("month", date);
    expect([dates.length, dates[0], dates[41]]).toEqual([42, first, last]);
  });

  test("a day is the date alone", () => {
    expect(shownDates("day", "2025-03-30")).toEqual(["2025-03-30"]);
  });
});

describe("steps and titles", () => {
  test.each([
    ["2025-01-31", 1, "2025-02-01"],
    ["2025-01-15", -1, "2024-12-01"],
    ["2025-12-10", 1, "2026-01-01"],
    ["2025-03-10", -15, "2023-12-01"],
    ["9999-12-05", 1, "10000-01-01"],
  ])("month step from %s by %i is %s", (date, months, expected) => {
    expect(monthStep(date, months)).toBe(expected);
  });

  test.each([
    ["day", "2025-03-01", -1, "2025-02-28"],
    ["day", "2024-12-31", 1, "2025-01-01"],
    ["week", "2025-01-12", 1, "2025-01-19"],
    ["month", "2025-01-31", 1, "2025-02-01"],
    ["month", "2025-01-15", -1, "2024-12-01"],
    // Off the edge of the years a view can show: the page falls back to this week.
    ["week", "9999-12-20", 1, undefined],
    ["month", "9999-11-30", 1, undefined],
    ["day", "0000-01-01", -1, undefined],
  ])("%s %s stepped %i is %s", (mode, date, direction, expected) => {
    expect(steppedDate(view(mode, date), direction as -1 | 1, zone)).toBe(expected);
  });

  test.each([
    ["day", "2025-01-05", "Sun, January 5"],
    ["week", "2025-01-12", "Jan 6 \u2013 Jan 12"],
    ["week", "2025-12-31", "Dec 29 \u2013 Jan 4"],
    ["month", "2025-01-20", "January 2025"],
  ])("%s of %s is titled %s", (mode, date, title) => {
    expect(calendarTitle(view(mode, date))).toBe(title);
  });
});

describe("addresses", () => {
  test.each([
    ["year", "2025-01-12"],
    ["Week", "2025-01-12"],
    ["", "2025-01-12"],
    ["week", "2025-1-5"],
    ["week", "20250112"],
    ["week", "2025-01-12x"],
    ["week", " 2025-01-12"],
    ["week", "2025-02-30"],
    ["month", "2023-02-29"],
    ["day", "2025-13-01"],
    ["day", "2025-00-10"],
    ["day", "9999-12-31"], // its day ends in 10000
    ["week", "9999-12-31"], // the week runs into 10000
    ["month", "9999-12-15"], // six weeks run into 10000
    ["week", "0000-01-01"], // its Monday is in year -1
    ["month", "0000-01-20"],
  ])("%s/%s shows nothing (the page goes to this week)", (mode, date) => {
    expect(calendarView(mode, date, zone)).toBeUndefined();
  });

  test.each([
    ["day", "9999-12-30"],
    ["day", "0000-01-01"],
    ["week", "0000-01-03"],
    ["month", "9999-11-30"],
    ["month", "2024-02-29"],
  ])("%s/%s at the edges is still shown", (mode, date) => {
    expect(calendarView(mode, date, zone)?.date).toBe(date);
  });
});
