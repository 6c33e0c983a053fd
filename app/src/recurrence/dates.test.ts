import { describe, expect, test, vi } from "vitest";
import { Temporal as PolyfillTemporal } from "temporal-polyfill/implementation";
import {
  addDays,
  dateTimeToMs,
  daysBetween,
  dayOf,
  isDateText,
  isTimeText,
  isValidTimeZone,
  localTimeZone,
  msToDate,
  msToPlainDateTime,
  msToTime,
  plainDateTimeToMs,
  startOfDate,
} from "./dates";
import { Temporal, temporalSource } from "./temporal";

const utc = (iso: string) => Date.parse(iso);

describe("Temporal implementation", () => {
  test("is the polyfill when the run asks for it, else the engine's own when it has one", () => {
    const expected =
      import.meta.env["ORBALUNE_TEMPORAL"] === "polyfill" || typeof (globalThis as { Temporal?: unknown }).Temporal === "undefined"
        ? "polyfill"
        : "engine";
    expect(temporalSource).toBe(expected);
    expect(temporalSource === "polyfill").toBe(Temporal === PolyfillTemporal);
  });

  test("the local zone is the process's zone, not one passed to the conversions", () => {
    expect(localTimeZone()).toBe(process.env["TZ"] ?? new Intl.DateTimeFormat().resolvedOptions().timeZone);
  });

  test("a change of the system's zone is seen within a minute", () => {
    const zoneBefore = process.env["TZ"];
    vi.useFakeTimers({ now: Date.parse("2026-03-10T12:00:00Z") + 3_600_000 });
    try {
      process.env["TZ"] = "Asia/Tokyo";
      vi.advanceTimersByTime(60_000);
      expect(localTimeZone()).toBe("Asia/Tokyo");
      process.env["TZ"] = "America/New_York";
      vi.advanceTimersByTime(59_000);
      expect(localTimeZone()).toBe("Asia/Tokyo");
      vi.advanceTimersByTime(1_000);
      expect(localTimeZone()).toBe("America/New_York");
      // A clock set back reads the zone again too.
      process.env["TZ"] = "Europe/Berlin";
      vi.setSystemTime(Date.now() - 3_600_000);
      expect(localTimeZone()).toBe("Europe/Berlin");
    } finally {
      if (zoneBefore === undefined) delete process.env["TZ"];
      else process.env["TZ"] = zoneBefore;
      vi.useRealTimers();
    }
  });
});

describe("daylight-saving changes", () => {
  test.each([
    // zone, date, wall time, expected UTC instant
    ["Europe/Berlin", "2025-03-30", "02:30", "2025-03-30T01:30:00Z"], // skipped: 03:30 CEST
    ["Europe/Berlin", "2025-03-30", "03:30", "2025-03-30T01:30:00Z"],
    ["Europe/Berlin", "2025-10-26", "02:30", "2025-10-26T00:30:00Z"], // repeated: the earlier, CEST
    ["America/New_York", "2025-03-09", "02:30", "2025-03-09T07:30:00Z"], // skipped: 03:30 EDT
    ["America/New_York", "2025-03-09", "03:30", "2025-03-09T07:30:00Z"],
    ["America/New_York", "2025-11-02", "01:30", "2025-11-02T05:30:00Z"], // repeated: the earlier, EDT
    ["America/New_York", "2025-11-02", "02:30", "2025-11-02T07:30:00Z"],
    ["Australia/Lord_Howe", "2025-10-05", "02:15", "2025-10-04T15:45:00Z"], // half-hour gap: 02:45 +11:00
    ["America/Santiago", "2025-09-07", "00:30", "2025-09-07T04:30:00Z"], // midnight skipped: 01:30 -03:00
  ])("%s %s %s", (zone, date, time, expected) => {
    expect(new Date(dateTimeToMs(date, time, zone)).toISOString()).toBe(new Date(expected).toISOString());
  });

  test("instants read back as the wall clock of their zone", () => {
    const instant = utc("2025-01-02T04:30:00Z");
    expect([msToDate(instant, "America/New_York"), msToTime(instant, "America/New_York")]).toEqual(["2025-01-01", "23:30"]);
    expect([msToDate(instant, "UTC"), msToTime(instant, "UTC")]).toEqual(["2025-01-02", "04:30"]);
    expect(dayOf(instant, "Pacific/Auckland")).toBe("2025-01-02");
    expect(msToTime(utc("2025-06-01T07:59:59.999Z"), "Europe/Berlin")).toBe("09:59");
    expect(msToPlainDateTime(utc("2025-10-26T01:30:00Z"), "Europe/Berlin")).toEqual({
      year: 2025, month: 10, day: 26, hour: 2, minute: 30, second: 0, millisecond: 0,
    });
  });

  // The conversions cache steady offsets per day; every answer must still equal Temporal's own, above all in the
  // days around each transition.
  test.each([
    "Europe/Berlin", "America/New_York", "Pacific/Auckland", "Australia/Lord_Howe", "America/Santiago",
    "Africa/Casablanca", "America/St_Johns", "Asia/Kolkata", "UTC", "+05:45",
  ])("agrees with Temporal's compatible disambiguation around the transitions of 2024 to 2026 in %s", (zone) => {
    const step = 20 * 60_000;
    const probes: number[] = [utc("2025-06-15T12:00:00Z")];
    let zoned = PolyfillTemporal.Instant.fromEpochMilliseconds(utc("2024-01-01T00:00:00Z")).toZonedDateTimeISO(zone);
    for (;;) {
      const next = zoned.getTimeZoneTransition("next");
      if (!next || next.epochMilliseconds > utc("2027-01-01T00:00:00Z")) break;
      probes.push(next.epochMilliseconds);
      zoned = next;
    }
    for (const probe of probes) {
      for (let instant = probe - 30 * 3_600_000; instant <= probe + 30 * 3_600_000; instant += step) {
        const expectedWall = PolyfillTemporal.Instant.fromEpochMilliseconds(instant).toZonedDateTimeISO(zone);
        const wall = msToPlainDateTime(instant, zone);
        expect(wall).toEqual({
          year: expectedWall.year, month: expectedWall.month, day: expectedWall.day,
          hour: expectedWall.hour, minute: expectedWall.minute, second: 0, millisecond: 0,
        });
        // The same reading as a wall time of that zone: covers skipped and repeated times near the change.
        const floatingWall = { ...wall, minute: (wall.minute + 7) % 60 };
        const expectedInstant = new PolyfillTemporal.PlainDateTime(
          floatingWall.year, floatingWall.month, floatingWall.day, floatingWall.hour, floatingWall.minute,
        ).toZonedDateTime(zone, { disambiguation: "compatible" }).epochMilliseconds;
        expect(plainDateTimeToMs(floatingWall, zone), `${zone} ${JSON.stringify(floatingWall)}`).toBe(expectedInstant);
      }
    }
    // Each zone reads the polyfill a few thousand times; a loaded machine can take several times the default limit.
  }, 30_000);

  // The offsets are kept as spans between transitions, read in whatever order the instants come: a thousand
  // series starting on scattered days must each still read their own span, and the instants at a transition
  // and just before it belong to different ones.
  test.each(["Europe/London", "America/Sao_Paulo", "Asia/Tehran", "Australia/Lord_Howe"])(
    "agrees with Temporal for instants from 1970 to 2040 read out of order in %s",
    (zone) => {
      const instants: number[] = [];
      let zoned = PolyfillTemporal.Instant.fromEpochMilliseconds(utc("1970-01-01T00:00:00Z")).toZonedDateTimeISO(zone);
      for (;;) {
        const next = zoned.getTimeZoneTransition("next");
        if (!next || next.epochMilliseconds > utc("2040-01-01T00:00:00Z")) break;
        instants.push(next.epochMilliseconds, next.epochMilliseconds - 1, next.epochMilliseconds + 86_400_000);
        zoned = next;
      }
      for (let i = 0; i < 600; i += 1) instants.push(utc("1970-01-01T00:00:00Z") + ((i * 7_919_993) % 25_567) * 86_400_000 + ((i * 6_151) % 1440) * 60_000);
      // A fixed shuffle: later, earlier and repeated spans alternate.
      const order = instants.map((instant, index) => ({ instant, key: (index * 2_654_435_761) % 4_294_967_291 })).sort((a, b) => a.key - b.key);
      for (const { instant } of order) {
        const expected = PolyfillTemporal.Instant.fromEpochMilliseconds(instant).toZonedDateTimeISO(zone);
        const wall = msToPlainDateTime(instant, zone);
        expect([wall.year, wall.month, wall.day, wall.hour, wall.minute, wall.second, wall.millisecond], `${zone} ${new Date(instant).toISOString()}`)
          .toEqual([expected.year, expected.month, expected.day, expected.hour, expected.minute, expected.second, expected.millisecond]);
        expect(plainDateTimeToMs(wall, zone), `${zone} ${new Date(instant).toISOString()} back`).toBe(
          new PolyfillTemporal.PlainDateTime(wall.year, wall.month, wall.day, wall.hour, wall.minute, wall.second, wall.millisecond)
            .toZonedDateTime(zone, { disambiguation: "compatible" }).epochMilliseconds,
        );
      }
    },
    60_000,
  );
});

describe("calendar arithmetic", () => {
  test.each([
    ["2024-02-28", 1, "2024-02-29"],
    ["2025-12-31", 1, "2026-01-01"],
    ["2025-03-01", -1, "2025-02-28"],
    ["2025-03-01", 0, "2025-03-01"],
    ["2024-03-10", 365, "2025-03-10"],
  ])("addDays(%s, %i) = %s", (date, days, expected) => {
    expect(addDays(date, days)).toBe(expected);
  });

  test("daysBetween counts backwards as negative, across years and leap days", () => {
    expect(daysBetween("2025-01-10", "2025-01-03")).toBe(-7);
    expect(daysBetween("2024-01-01", "2025-01-01")).toBe(366);
  });

  test("startOfDate is midnight", () => {
    expect(startOfDate("2025-03-10")).toEqual({ year: 2025, month: 3, day: 10, hour: 0, minute: 0, second: 0, millisecond: 0 });
  });

  test.each([
    ["2024-02-29", true], ["2025-02-29", false], ["2025-02-30", false], ["2025-13-01", false], ["2025-00-10", false],
    ["2025-2-3", false], ["2025-02-03T00:00", false], ["", false], [" 2025-02-03", false],
  ])("isDateText(%j) is %s", (text, expected) => {
    expect(isDateText(text)).toBe(expected);
  });

  test.each([
    ["00:00", true], ["23:59", true], ["24:00", false], ["7:30", false], ["07:60", false], ["07:30:00", false],
  ])("isTimeText(%j) is %s", (text, expected) => {
    expect(isTimeText(text)).toBe(expected);
  });

  test.each([
    ["Europe/Berlin", true], ["+05:30", true], ["UTC", true], ["Mars/Olympus_Mons", false], ["", false],
  ])("isValidTimeZone(%j) is %s", (zone, expected) => {
    expect(isValidTimeZone(zone)).toBe(expected);
  });

  test("values of the wrong form raise a range error instead of a wrong answer", () => {
    expect(() => addDays("2025-02-30", 1)).toThrow(RangeError);
    expect(() => addDays("2025-02-03", 1.5)).toThrow(RangeError);
    expect(() => daysBetween("2025-01-01", "soon")).toThrow(RangeError);
    expect(() => dateTimeToMs("2025-02-30", "09:00", "UTC")).toThrow(RangeError);
    expect(() => dateTimeToMs("2025-02-03", "24:00", "UTC")).toThrow(RangeError);
    expect(() => dateTimeToMs("2025-02-03", "09:00", "Mars/Olympus_Mons")).toThrow(RangeError);
    expect(() => msToDate(1.5, "UTC")).toThrow(RangeError);
  });
});
