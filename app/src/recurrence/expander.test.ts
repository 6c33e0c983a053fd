import { describe, expect, test } from "vitest";
import { RRule, Weekday } from "rrule";
import { expandFloating } from "./expander";
import { formatRrule, parseRrule, type ByDayEntry, type Frequency, type SupportedRule, type WeekdayCode } from "./rrule";
import { seededRandom } from "../../tests/support/seededRandom";

const DAY = 86_400_000;
const codes: WeekdayCode[] = ["SU", "MO", "TU", "WE", "TH", "FR", "SA"];

function rule(text: string): SupportedRule {
  const parsed = parseRrule(text);
  if (parsed.kind !== "supported") throw new Error(text);
  return parsed;
}

const at = (iso: string) => Date.parse(`${iso}Z`);
const iso = (ms: number) => new Date(ms).toISOString().slice(0, 16);

describe("expandFloating", () => {
  test.each([
    ["FREQ=WEEKLY;BYDAY=MO", "2025-03-05T09:00", "2025-03-01T00:00", "2025-03-31T00:00", ["2025-03-10T09:00", "2025-03-17T09:00", "2025-03-24T09:00"]],
    ["FREQ=MONTHLY", "2025-01-31T08:00", "2025-01-01T00:00", "2025-08-31T23:59", ["2025-01-31T08:00", "2025-03-31T08:00", "2025-05-31T08:00", "2025-07-31T08:00", "2025-08-31T08:00"]],
    ["FREQ=YEARLY", "2024-02-29T12:00", "2024-01-01T00:00", "2032-12-31T00:00", ["2024-02-29T12:00", "2028-02-29T12:00", "2032-02-29T12:00"]],
    ["FREQ=MONTHLY;BYDAY=-1FR;COUNT=3", "2025-01-01T10:00", "2025-01-01T00:00", "2026-01-01T00:00", ["2025-01-31T10:00", "2025-02-28T10:00", "2025-03-28T10:00"]],
    ["FREQ=MONTHLY;BYDAY=MO,-1FR", "2025-05-01T10:00", "2025-05-01T00:00", "2025-05-31T00:00",
      ["2025-05-05T10:00", "2025-05-12T10:00", "2025-05-19T10:00", "2025-05-26T10:00", "2025-05-30T10:00"]],
    ["FREQ=YEARLY;BYDAY=20MO", "2025-01-01T10:00", "2025-01-01T00:00", "2026-12-31T00:00", ["2025-05-19T10:00", "2026-05-18T10:00"]],
    ["FREQ=YEARLY;BYMONTH=11;BYDAY=4TH", "2025-01-01T18:00", "2025-01-01T00:00", "2026-12-31T00:00", ["2025-11-27T18:00", "2026-11-26T18:00"]],
    ["FREQ=WEEKLY;INTERVAL=2;BYDAY=SU,TU", "2025-03-04T07:00", "2025-03-01T00:00", "2025-03-31T00:00",
      ["2025-03-04T07:00", "2025-03-09T07:00", "2025-03-18T07:00", "2025-03-23T07:00"]],
    // bounds are inclusive, the start's own time counts
    ["FREQ=DAILY", "2025-03-01T09:00", "2025-03-02T09:00", "2025-03-03T09:00", ["2025-03-02T09:00", "2025-03-03T09:00"]],
    ["FREQ=DAILY", "2025-03-01T09:00", "2025-03-02T09:01", "2025-03-03T08:59", []],
    ["FREQ=DAILY", "2025-03-01T09:00", "2025-03-03T00:00", "2025-03-02T00:00", []],
  ])("%s from %s", (text, start, from, to, expected) => {
    expect(expandFloating(rule(text), at(start), at(from), at(to)).map(iso)).toEqual(expected);
  });

  test("a window far from the start is found without walking from the start", () => {
    const start = at("2000-01-01T09:00");
    const window = expandFloating(rule("FREQ=DAILY;INTERVAL=3"), start, at("2999-06-01T00:00"), at("2999-06-10T00:00"));
    expect(window.map(iso)).toEqual(["2999-06-03T09:00", "2999-06-06T09:00", "2999-06-09T09:00"]);
  });
});

// ---- oracles ----

type Random = () => number;

const seeded = (seed: number): Random => seededRandom(seed).next;

const pick = <T,>(random: Random, items: readonly T[]): T => items[Math.floor(random() * items.length)]!;
const integer = (random: Random, low: number, high: number) => low + Math.floor(random() * (high - low + 1));

function randomRule(random: Random): SupportedRule {
  const frequency = pick<Frequency>(random, ["DAILY", "WEEKLY", "MONTHLY", "YEARLY"]);
  const ordinals = frequency === "MONTHLY" || frequency === "YEARLY";
  const byDay: ByDayEntry[] = [];
  for (let i = integer(random, 0, 3) - (random() < 0.4 ? 3 : 0); i > 0; i -= 1) {
    const weekday = pick(random, codes);
    if (ordinals && random() < 0.6) {
      const limit = frequency === "YEARLY" && random() < 0.5 ? 53 : 5;
      byDay.push({ weekday, ordinal: integer(random, 1, limit) * (random() < 0.5 ? -1 : 1) });
    } else {
      byDay.push({ weekday });
    }
  }
  const byMonthDay = random() < 0.3 ? Array.from({ length: integer(random, 1, 3) }, () => integer(random, 1, 31) * (random() < 0.3 ? -1 : 1)) : [];
  const byMonth = random() < 0.25 ? Array.from({ length: integer(random, 1, 3) }, () => integer(random, 1, 12)) : [];
  const result: SupportedRule = { kind: "supported", frequency, interval: random() < 0.5 ? 1 : integer(random, 2, 5), byDay, byMonthDay, byMonth };
  if (random() < 0.35) result.count = integer(random, 1, 40);
  return result;
}

/** Day-by-day membership, read straight from RFC 5545's wording with JavaScript's own UTC calendar. */
function bruteForce(r: SupportedRule, start: number, from: number, to: number): number[] {
  const startDay = Math.floor(start / DAY);
  const timeOfDay = start - startDay * DAY;
  const fields = (day: number) => {
    const date = new Date(day * DAY);
    return { year: date.getUTCFullYear(), month: date.getUTCMonth() + 1, dom: date.getUTCDate(), weekday: date.getUTCDay() };
  };
  const s = fields(startDay);
  const monthLength = (year: number, month: number) => new Date(Date.UTC(year, month, 0)).getUTCDate();
  const yearLength = (year: number) => (Date.UTC(year + 1, 0, 1) - Date.UTC(year, 0, 1)) / DAY;
  const mondayOf = (day: number) => day - ((fields(day).weekday + 6) % 7);

  let byDay = r.byDay;
  let byMonthDay = r.byMonthDay;
  let byMonth = r.byMonth;
  if (byDay.length === 0 && byMonthDay.length === 0) {
    if (r.frequency === "WEEKLY") byDay = [{ weekday: codes[s.weekday]! }];
    if (r.frequency === "MONTHLY") byMonthDay = [s.dom];
    if (r.frequency === "YEARLY") {
      byMonthDay = [s.dom];
      if (byMonth.length === 0) byMonth = [s.month];
    }
  }
  const inPeriod = (day: number) => {
    const f = fields(day);
    const steps =
      r.frequency === "DAILY" ? day - startDay
      : r.frequency === "WEEKLY" ? (mondayOf(day) - mondayOf(startDay)) / 7
      : r.frequency === "MONTHLY" ? (f.year - s.year) * 12 + f.month - s.month
      : f.year - s.year;
    return steps % r.interval === 0;
  };
  const matches = (day: number) => {
    const f = fields(day);
    if (byMonth.length > 0 && !byMonth.includes(f.month)) return false;
    const length = monthLength(f.year, f.month);
    if (byMonthDay.length > 0 && !byMonthDay.some((n) => n === f.dom || n === f.dom - length - 1)) return false;
    if (byDay.length === 0) return true;
    const withinMonth = r.frequency === "MONTHLY" || r.byMonth.length > 0;
    const position = withinMonth ? f.dom : (day - Date.UTC(f.year, 0, 1) / DAY) + 1;
    const scopeLength = withinMonth ? length : yearLength(f.year);
    const nth = Math.floor((position - 1) / 7) + 1;
    const nthFromEnd = -(Math.floor((scopeLength - position) / 7) + 1);
    return byDay.some((entry) =>
      codes[f.weekday] === entry.weekday &&
      (entry.ordinal === undefined || r.frequency === "DAILY" || r.frequency === "WEEKLY" || entry.ordinal === nth || entry.ordinal === nthFromEnd));
  };
  const result: number[] = [];
  let seen = 0;
  for (let day = startDay; day * DAY + timeOfDay <= to; day += 1) {
    if (!inPeriod(day) || !matches(day)) continue;
    seen += 1;
    const occurrence = day * DAY + timeOfDay;
    if (occurrence >= from) result.push(occurrence);
    if (r.count !== undefined && seen >= r.count) break;
  }
  return result;
}

function viaRrulePackage(r: SupportedRule, start: number, from: number, to: number): number[] {
  const weekday = (code: WeekdayCode, ordinal?: number) => new Weekday((codes.indexOf(code) + 6) % 7, ordinal);
  const expander = new RRule({
    freq: { DAILY: RRule.DAILY, WEEKLY: RRule.WEEKLY, MONTHLY: RRule.MONTHLY, YEARLY: RRule.YEARLY }[r.frequency],
    interval: r.interval,
    wkst: RRule.MO,
    dtstart: new Date(start),
    count: r.count ?? null,
    byweekday: r.byDay.length > 0 ? r.byDay.map((entry) => weekday(entry.weekday, entry.ordinal)) : null,
    bymonthday: r.byMonthDay.length > 0 ? r.byMonthDay : null,
    bymonth: r.byMonth.length > 0 ? r.byMonth : null,
  });
  return expander.between(new Date(from), new Date(to), true).map((date) => date.getTime());
}

describe("expandFloating against independent expanders", () => {
  const cases = Array.from({ length: 600 }, (_, i) => {
    const random = seeded(1000 + i);
    const r = randomRule(random);
    const start = at("2019-01-01T00:00") + integer(random, 0, 3650) * DAY + integer(random, 0, 95) * 15 * 60_000;
    const from = start + (random() < 0.7 ? integer(random, -60, 400) : integer(random, 400, 4000)) * DAY + integer(random, -720, 720) * 60_000;
    const to = from + integer(random, 0, 120) * DAY + integer(random, 0, 1440) * 60_000;
    return { name: `${i}: ${formatRrule(r)}`, r, start, from, to };
  });

  test("matches a day-by-day reading of the rule for 600 random rules and windows", () => {
    let nonEmpty = 0;
    for (const { name, r, start, from, to } of cases) {
      const actual = expandFloating(r, start, from, to);
      expect(actual.map(iso), `${name} start ${iso(start)} window ${iso(from)}..${iso(to)}`).toEqual(bruteForce(r, start, from, to).map(iso));
      if (actual.length > 0) nonEmpty += 1;
    }
    expect(nonEmpty).toBeGreaterThan(250); // the random rules do exercise real occurrences
  }, 60_000);

  // The package joins plain and ordinal weekdays of one BYDAY as "and" where RFC 5545 reads them as "or", so it
  // only judges rules that do not mix the two.
  test("matches the rrule package wherever that package reads RFC 5545 the same way", () => {
    const comparable = cases.filter(({ r }) => {
      const ordinals = r.byDay.filter((entry) => entry.ordinal !== undefined).length;
      return ordinals === 0 || ordinals === r.byDay.length || r.frequency === "DAILY" || r.frequency === "WEEKLY";
    });
    expect(comparable.length).toBeGreaterThan(500);
    for (const { name, r, start, from, to } of comparable) {
      expect(expandFloating(r, start, from, to).map(iso), name).toEqual(viaRrulePackage(r, start, from, to).map(iso));
    }
    // The reference package is slow; a loaded machine can take several times the default limit.
  }, 60_000);
});
