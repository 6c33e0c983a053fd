import { expect, test } from "vitest";
import { dateTimeToMs, msToDate } from "../recurrence/dates";
import { createDayFinder } from "./dayFinder";

test.each(["Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Pacific/Apia", "Asia/Kolkata", "UTC"])(
  "dates instants in %s as a full conversion does, across a year of zone changes",
  (zone) => {
    const dayOf = createDayFinder(zone, "2026-03-10");
    const start = dateTimeToMs("2025-09-01", "00:00", zone);
    const instants = [start - 1, start];
    // Every 131 minutes (a step that drifts through every time of day) for a year and a half, and
    // each side of every local midnight on the way.
    for (let ms = start; ms < start + 550 * 86_400_000; ms += 131 * 60_000) instants.push(ms);
    for (let day = 0; day < 550; day += 1) {
      const midnight = dateTimeToMs(msToDate(start + day * 86_400_000 + 43_200_000, zone), "00:00", zone);
      instants.push(midnight - 1, midnight);
    }
    const wrong = instants.filter((ms) => dayOf(ms) !== msToDate(ms, zone));
    expect(wrong.map((ms) => new Date(ms).toISOString())).toEqual([]);
  },
  // The full conversion it is checked against is slow under the engine's own Temporal.
  60_000,
);

test("an instant that cannot be placed has no date", () => {
  expect(createDayFinder("Europe/Berlin", "2026-03-10")(Number.NaN)).toBeUndefined();
  expect(createDayFinder("Nowhere/Land", "2026-03-10")(0)).toBeUndefined();
});
