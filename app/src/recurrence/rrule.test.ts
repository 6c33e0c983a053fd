import { describe, expect, test } from "vitest";
import { formatRrule, parseRrule, ruleWithEnd, withinUntil, type SupportedRule } from "./rrule";

function supported(text: string): SupportedRule {
  const rule = parseRrule(text);
  if (rule.kind !== "supported") throw new Error(`expected ${text} to be supported`);
  return rule;
}

describe("parseRrule and formatRrule", () => {
  test("reads every part into the rule record", () => {
    expect(parseRrule("RRULE:FREQ=WEEKLY;BYDAY=MO,WE")).toEqual({
      kind: "supported", frequency: "WEEKLY", interval: 1, byDay: [{ weekday: "MO" }, { weekday: "WE" }], byMonthDay: [], byMonth: [],
    });
    expect(parseRrule("FREQ=YEARLY;INTERVAL=2;BYDAY=-1SU,2mo,TU,TU;BYMONTHDAY=-31,1;BYMONTH=10,3;COUNT=4")).toEqual({
      kind: "supported", frequency: "YEARLY", interval: 2,
      byDay: [{ weekday: "SU", ordinal: -1 }, { weekday: "MO", ordinal: 2 }, { weekday: "TU" }, { weekday: "TU" }],
      byMonthDay: [-31, 1], byMonth: [10, 3], count: 4,
    });
    expect(supported("FREQ=DAILY;UNTIL=20250310").until).toEqual({ kind: "date", date: "2025-03-10" });
    expect(supported("FREQ=DAILY;UNTIL=20250310T235959Z").until).toEqual({ kind: "instant", at: Date.parse("2025-03-10T23:59:59Z") });
  });

  // The canonical text is what gets stored and synced.
  test.each([
    ["RRULE:FREQ=WEEKLY;BYDAY=MO,WE", "FREQ=WEEKLY;BYDAY=MO,WE"],
    ["freq=daily;interval=2", "FREQ=DAILY;INTERVAL=2"],
    ["FREQ=DAILY;INTERVAL=1", "FREQ=DAILY"],
    ["FREQ=MONTHLY;BYDAY=-1FR", "FREQ=MONTHLY;BYDAY=-1FR"],
    ["FREQ=MONTHLY;BYDAY=+2TU", "FREQ=MONTHLY;BYDAY=2TU"],
    ["FREQ=MONTHLY;BYMONTHDAY=-31", "FREQ=MONTHLY;BYMONTHDAY=-31"],
    ["  FREQ=YEARLY ", "FREQ=YEARLY"],
    ["COUNT=3;BYMONTH=02;FREQ=yearly;BYMONTHDAY=05", "FREQ=YEARLY;BYMONTHDAY=5;BYMONTH=2;COUNT=3"],
    ["FREQ=DAILY;UNTIL=20250310", "FREQ=DAILY;UNTIL=20250310"],
    ["FREQ=DAILY;UNTIL=20250310T235959Z", "FREQ=DAILY;UNTIL=20250310T235959Z"],
    ["FREQ=WEEKLY;BYDAY=mo;bymonth=1,12", "FREQ=WEEKLY;BYDAY=MO;BYMONTH=1,12"],
  ])("%j formats as %j", (text, canonical) => {
    expect(formatRrule(parseRrule(text))).toBe(canonical);
    expect(formatRrule(parseRrule(canonical))).toBe(canonical);
  });

  test.each([
    "FREQ=HOURLY",
    "FREQ=DAILY;WKST=MO",
    "FREQ=DAILY;BYSETPOS=1",
    "FREQ=DAILY;COUNT=5;UNTIL=20250310",
    "FREQ=DAILY;INTERVAL=0",
    "FREQ=DAILY;INTERVAL=+2",
    "FREQ=DAILY;INTERVAL=1.5",
    "FREQ=DAILY;",
    "FREQ=DAILY;;INTERVAL=2",
    "FREQ=DAILY;FREQ=WEEKLY",
    "FREQ=YEARLY;BYMONTH=13",
    "FREQ=MONTHLY;BYMONTHDAY=0",
    "FREQ=MONTHLY;BYMONTHDAY=32",
    "FREQ=WEEKLY;BYDAY=MO,,TU",
    "FREQ=WEEKLY;BYDAY=1MO",
    "FREQ=MONTHLY;BYDAY=0MO",
    "FREQ=MONTHLY;BYDAY=54MO",
    "FREQ=MONTHLY;BYDAY=XX",
    "FREQ=DAILY;UNTIL=20250310T235959",
    "FREQ=DAILY;UNTIL=TZID=Europe/Berlin:20250310T235959",
    "FREQ=DAILY;UNTIL=20250230T120000Z",
    "FREQ=DAILY;COUNT=0",
    "FREQ=DAILY;COUNT=99999999999999999999",
    "INTERVAL=2",
    "=DAILY",
    "FREQ",
    "rrule:FREQ=DAILY",
    "",
    "  FREQ=SOMETIMES  ",
  ])("%j is kept unchanged as unsupported", (text) => {
    expect(parseRrule(text)).toEqual({ kind: "unsupported", text });
    expect(formatRrule(parseRrule(text))).toBe(text);
  });

  test("a date UNTIL is taken as written, even when the calendar lacks it", () => {
    expect(supported("FREQ=DAILY;UNTIL=20250230").until).toEqual({ kind: "date", date: "2025-02-30" });
  });

  test("ruleWithEnd swaps the end and keeps everything else", () => {
    const rule = supported("FREQ=MONTHLY;INTERVAL=3;BYDAY=2TU;BYMONTH=1,4;UNTIL=20250310");
    expect(formatRrule(ruleWithEnd(rule, { count: 4 }))).toBe("FREQ=MONTHLY;INTERVAL=3;BYDAY=2TU;BYMONTH=1,4;COUNT=4");
    expect(formatRrule(ruleWithEnd(rule, {}))).toBe("FREQ=MONTHLY;INTERVAL=3;BYDAY=2TU;BYMONTH=1,4");
  });
});

describe("withinUntil", () => {
  test.each([
    ["FREQ=DAILY;UNTIL=20250310", "2025-03-10", true],
    ["FREQ=DAILY;UNTIL=20250310", "2025-03-11", false],
    ["FREQ=DAILY;UNTIL=20250310T235959Z", "2025-03-10", true],
    ["FREQ=DAILY;UNTIL=20250310T235959Z", "2025-03-11", false],
    ["FREQ=DAILY;UNTIL=20250310T000000Z", "2025-03-10", true],
    ["FREQ=DAILY", "9999-12-31", true],
  ])("%s allows %s: %s", (text, date, expected) => {
    expect(withinUntil(supported(text).until, date)).toBe(expected);
  });
});
