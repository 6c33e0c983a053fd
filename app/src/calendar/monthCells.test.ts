import { describe, expect, test } from "vitest";
import { dateTimeToMs } from "../recurrence/dates";
import type { TimelineItem } from "../tasks/dayView";
import { shownDates } from "./calendarView";
import { itemsOfDay, monthCells } from "./monthCells";

const zone = "Asia/Kolkata";
const at = (date: string, time: string): number => dateTimeToMs(date, time, zone);

function item(key: string, start: number, end: number, isAllDay = false): TimelineItem {
  return {
    key,
    kind: "event",
    title: key,
    color: "blue",
    start,
    end,
    isAllDay,
    isRecurring: false,
    isDone: false,
    selection: { kind: "task", taskId: key },
  };
}

const day = "2026-02-10";
const items = [
  item("nine", at(day, "09:00"), at(day, "10:00")),
  item("eight", at(day, "08:00"), at(day, "08:30")),
  item("nine again", at(day, "09:00"), at(day, "09:15")),
  item("all day", at(day, "00:00"), at("2026-02-11", "00:00"), true),
  item("from yesterday", at("2026-02-09", "23:00"), at(day, "00:30")),
  item("ends at midnight", at("2026-02-09", "22:00"), at(day, "00:00")),
  item("tomorrow", at("2026-02-11", "00:00"), at("2026-02-11", "01:00")),
];

describe("month cells", () => {
  const cells = monthCells("2026-02-14", shownDates("month", "2026-02-14"), items, zone);

  test("six weeks from the Monday before the 1st, the other months' days marked outside", () => {
    expect(cells).toHaveLength(42);
    expect(cells.filter((cell) => cell.isOutside).map((cell) => cell.date)).toEqual([
      "2026-01-26", "2026-01-27", "2026-01-28", "2026-01-29", "2026-01-30", "2026-01-31",
      "2026-03-01", "2026-03-02", "2026-03-03", "2026-03-04", "2026-03-05", "2026-03-06", "2026-03-07", "2026-03-08",
    ]);
  });

  test("all-day first, then by start with ties in the given order; three chips and the count of the rest", () => {
    const cell = cells.find((candidate) => candidate.date === day)!;
    expect(itemsOfDay(items, day, zone).map((entry) => entry.key)).toEqual(["all day", "from yesterday", "eight", "nine", "nine again"]);
    expect(cell.chips.map((chip) => chip.key)).toEqual(["all day", "from yesterday", "eight"]);
    expect(cell.moreCount).toBe(2);
    const next = cells.find((candidate) => candidate.date === "2026-02-11")!;
    expect([next.chips.map((chip) => chip.key), next.moreCount]).toEqual([["tomorrow"], 0]);
  });

  test("a day's items are those overlapping it in the zone passed", () => {
    const onlyNine = [items[0]!];
    const inUtc = monthCells("2026-02-01", shownDates("month", "2026-02-01"), onlyNine, "UTC");
    // 09:00 in Kolkata is 03:30 UTC, the same date; 05:00 Kolkata would be the day before.
    expect(inUtc.find((cell) => cell.date === day)?.chips).toHaveLength(1);
    const early = [item("early", at(day, "04:00"), at(day, "05:00"))];
    const earlyInUtc = monthCells("2026-02-01", shownDates("month", "2026-02-01"), early, "UTC");
    expect(earlyInUtc.find((cell) => cell.chips.length > 0)?.date).toBe("2026-02-09");
  });
});
