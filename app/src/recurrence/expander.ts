import { MS_PER_DAY, civilOf, dayNumberOf, daysInMonth, weekdayOfDayNumber } from "./civil";
import type { SupportedRule, WeekdayCode } from "./rrule";

// The recurrence-rule expander: lists the occurrences of a rule on floating wall-clock time (milliseconds of a
// clock read as UTC). It follows RFC 5545 for the subset the parser accepts, with weeks starting on Monday:
// each FREQ period (day, week, month, year) in steps of INTERVAL from the start's period offers its days, the
// BY parts select among them, and days before the start are never occurrences. The start itself is listed only
// when the rule selects it; COUNT counts from the start. UNTIL is not read here: callers apply it in the series'
// own terms.

const weekdayNumbers: Record<WeekdayCode, number> = { SU: 0, MO: 1, TU: 2, WE: 3, TH: 4, FR: 5, SA: 6 };

type OrdinalDay = { weekday: number; ordinal: number };

type Selection = {
  months: readonly number[]; // empty: every month
  monthDays: readonly number[]; // empty: every day
  weekdays: readonly boolean[]; // indexed 0 (Sunday) to 6; used when byDayPresent
  ordinals: readonly OrdinalDay[];
  byDayPresent: boolean;
  ordinalsByMonth: boolean; // yearly ordinals count within each month when BYMONTH is given
};

function selectionOf(rule: SupportedRule, startDay: number): Selection {
  const weekdays = [false, false, false, false, false, false, false];
  const ordinals: OrdinalDay[] = [];
  for (const entry of rule.byDay) {
    const weekday = weekdayNumbers[entry.weekday];
    // Ordinals mean nothing in daily and weekly rules; the parser refuses them there.
    if (entry.ordinal === undefined || rule.frequency === "DAILY" || rule.frequency === "WEEKLY") weekdays[weekday] = true;
    else ordinals.push({ weekday, ordinal: entry.ordinal });
  }
  let months = rule.byMonth;
  let monthDays = rule.byMonthDay;
  let byDayPresent = rule.byDay.length > 0;
  // Without BYDAY and BYMONTHDAY the start supplies the missing day (and, for yearly rules, the month).
  if (!byDayPresent && monthDays.length === 0) {
    const start = civilOf(startDay);
    if (rule.frequency === "WEEKLY") {
      weekdays[weekdayOfDayNumber(startDay)] = true;
      byDayPresent = true;
    } else if (rule.frequency === "MONTHLY") {
      monthDays = [start.day];
    } else if (rule.frequency === "YEARLY") {
      monthDays = [start.day];
      if (months.length === 0) months = [start.month];
    }
  }
  return {
    months,
    monthDays,
    weekdays,
    ordinals,
    byDayPresent,
    ordinalsByMonth: rule.frequency === "MONTHLY" || rule.byMonth.length > 0,
  };
}

/** The days in [first, last] picked by ordinal weekdays ("2TU", "-1FR") counted within that span. */
function ordinalDaysIn(ordinals: readonly OrdinalDay[], first: number, last: number): number[] {
  const days: number[] = [];
  for (const { weekday, ordinal } of ordinals) {
    const day =
      ordinal > 0
        ? first + ((weekday - weekdayOfDayNumber(first) + 7) % 7) + (ordinal - 1) * 7
        : last - ((weekdayOfDayNumber(last) - weekday + 7) % 7) + (ordinal + 1) * 7;
    if (day >= first && day <= last) days.push(day);
  }
  return days;
}

function monthDayMatches(monthDays: readonly number[], day: number, length: number): boolean {
  for (const wanted of monthDays) {
    if (wanted === day || (wanted < 0 && length + wanted + 1 === day)) return true;
  }
  return false;
}

/**
 * Occurrences of the rule started at `start`, from `from` to `to` inclusive, in time order. All three are floating
 * milliseconds. A rule with COUNT is walked from its start; one without is entered near `from`.
 */
export function expandFloating(rule: SupportedRule, start: number, from: number, to: number): number[] {
  const result: number[] = [];
  if (!(from <= to) || !Number.isFinite(start) || !Number.isFinite(from) || !Number.isFinite(to)) return result;
  const startDay = Math.floor(start / MS_PER_DAY);
  const timeOfDay = start - startDay * MS_PER_DAY;
  const firstWantedDay = Math.max(startDay, Math.ceil((from - timeOfDay) / MS_PER_DAY));
  const lastWantedDay = Math.floor((to - timeOfDay) / MS_PER_DAY);
  if (firstWantedDay > lastWantedDay) return result;

  const selection = selectionOf(rule, startDay);
  const { months, monthDays, weekdays, ordinals, byDayPresent } = selection;
  const interval = rule.interval;
  const count = rule.count;
  const walkFromStart = count !== undefined;
  let seen = 0;
  let finished = false;

  // Returns false once nothing later can be wanted.
  const offer = (day: number): boolean => {
    if (day < startDay) return true;
    if (day > lastWantedDay) return false;
    seen += 1;
    if (day >= firstWantedDay) result.push(day * MS_PER_DAY + timeOfDay);
    return count === undefined || seen < count;
  };

  const dayMatches = (day: number, year: number, month: number, dayOfMonth: number, ordinalDays: readonly number[]) => {
    if (months.length > 0 && !months.includes(month)) return false;
    if (monthDays.length > 0 && !monthDayMatches(monthDays, dayOfMonth, daysInMonth(year, month))) return false;
    if (byDayPresent && !weekdays[weekdayOfDayNumber(day)] && !ordinalDays.includes(day)) return false;
    return true;
  };

  const noOrdinalDays: readonly number[] = [];
  // Daily and weekly rules read a day's month and date only when BYMONTH or BYMONTHDAY asks for them.
  const needsCivil = months.length > 0 || monthDays.length > 0;
  const dayIsPicked = (day: number): boolean => {
    if (!needsCivil) return !byDayPresent || weekdays[weekdayOfDayNumber(day)] === true;
    const { year, month, day: dayOfMonth } = civilOf(day);
    return dayMatches(day, year, month, dayOfMonth, noOrdinalDays);
  };
  // Without COUNT nothing before the window is counted, so a period is scanned from the window's first day.
  const firstScannedDay = walkFromStart ? startDay : firstWantedDay;

  const scanMonth = (year: number, month: number, yearOrdinalDays: readonly number[] | undefined): boolean => {
    const first = dayNumberOf(year, month, 1);
    const length = daysInMonth(year, month);
    if (first > lastWantedDay) return false;
    if (first + length - 1 < firstScannedDay) return true;
    const ordinalDays =
      yearOrdinalDays ?? (ordinals.length > 0 ? ordinalDaysIn(ordinals, first, first + length - 1) : noOrdinalDays);
    for (let dayOfMonth = Math.max(1, firstScannedDay - first + 1); dayOfMonth <= length; dayOfMonth += 1) {
      const day = first + dayOfMonth - 1;
      if (dayMatches(day, year, month, dayOfMonth, ordinalDays) && !offer(day)) return false;
    }
    return true;
  };

  switch (rule.frequency) {
    case "DAILY": {
      let k = walkFromStart ? 0 : Math.max(0, Math.ceil((firstWantedDay - startDay) / interval));
      for (; !finished; k += 1) {
        const day = startDay + k * interval;
        if (day > lastWantedDay) break;
        if (dayIsPicked(day)) finished = !offer(day);
      }
      break;
    }
    case "WEEKLY": {
      const mondayOf = (day: number) => day - ((weekdayOfDayNumber(day) + 6) % 7);
      const firstMonday = mondayOf(startDay);
      let k = walkFromStart ? 0 : Math.max(0, Math.floor((mondayOf(firstWantedDay) - firstMonday) / (7 * interval)));
      for (; !finished; k += 1) {
        const monday = firstMonday + k * 7 * interval;
        if (monday > lastWantedDay) break;
        for (let day = Math.max(monday, firstScannedDay); day < monday + 7 && !finished; day += 1) {
          if (dayIsPicked(day)) finished = !offer(day);
        }
      }
      break;
    }
    case "MONTHLY": {
      const startCivil = civilOf(startDay);
      const wantedCivil = civilOf(firstWantedDay);
      const startMonth = startCivil.year * 12 + startCivil.month - 1;
      const wantedMonth = wantedCivil.year * 12 + wantedCivil.month - 1;
      let k = walkFromStart ? 0 : Math.max(0, Math.floor((wantedMonth - startMonth) / interval));
      for (; !finished; k += 1) {
        const monthIndex = startMonth + k * interval;
        const year = Math.floor(monthIndex / 12);
        const month = monthIndex - year * 12 + 1;
        if (dayNumberOf(year, month, 1) > lastWantedDay) break;
        finished = !scanMonth(year, month, undefined);
      }
      break;
    }
    case "YEARLY": {
      const startCivil = civilOf(startDay);
      const wantedCivil = civilOf(firstWantedDay);
      const scannedMonths = months.length > 0 ? [...new Set(months)].sort((a, b) => a - b) : [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12];
      let k = walkFromStart ? 0 : Math.max(0, Math.floor((wantedCivil.year - startCivil.year) / interval));
      for (; !finished; k += 1) {
        const year = startCivil.year + k * interval;
        if (dayNumberOf(year, 1, 1) > lastWantedDay) break;
        const yearOrdinalDays =
          ordinals.length > 0 && !selection.ordinalsByMonth
            ? ordinalDaysIn(ordinals, dayNumberOf(year, 1, 1), dayNumberOf(year, 12, 31))
            : undefined;
        for (const month of scannedMonths) {
          if (!scanMonth(year, month, yearOrdinalDays)) {
            finished = true;
            break;
          }
        }
      }
      break;
    }
  }
  return result;
}
