import { describe, expect, test } from "vitest";
import { dateTimeToMs } from "../recurrence/dates";
import { dropStart } from "./scheduleDrop";

describe("the start of a dropped task", () => {
  test.each([
    { zone: "Europe/Berlin", date: "2025-03-10", offsetPx: 0, wall: ["2025-03-10", "00:00"] },
    { zone: "Europe/Berlin", date: "2025-03-10", offsetPx: 9 * 56 + 30, wall: ["2025-03-10", "09:30"] },
    { zone: "Europe/Berlin", date: "2025-03-10", offsetPx: 24 * 56 - 3, wall: ["2025-03-11", "00:00"] },
    { zone: "Europe/Berlin", date: "2025-03-10", offsetPx: 99_999, wall: ["2025-03-11", "00:00"] },
    // On the day summer time starts the grid's minutes count from midnight, not wall time.
    { zone: "Europe/Berlin", date: "2025-03-30", offsetPx: 4 * 56, wall: ["2025-03-30", "05:00"] },
    { zone: "America/New_York", date: "2025-11-02", offsetPx: 2 * 56, wall: ["2025-11-02", "01:00"] },
    { zone: "Asia/Kolkata", date: "2025-03-10", offsetPx: 14, wall: ["2025-03-10", "00:15"] },
  ])("$offsetPx px on $date in $zone starts at $wall", ({ zone, date, offsetPx, wall }) => {
    const start = dropStart({ date, offsetPx, timeZone: zone });
    const [wallDate, wallTime] = wall as [string, string];
    if (zone === "America/New_York" && date === "2025-11-02") {
      // Two hours after midnight on the day clocks go back is the second 01:00.
      expect(start).toBe(dateTimeToMs(date, "00:00", zone) + 2 * 3_600_000);
      return;
    }
    expect(start).toBe(dateTimeToMs(wallDate, wallTime, zone));
  });
});
