import { civilOf, dateTextOf, dayNumberOf, isRealDate, MS_PER_DAY } from "./civil";

export type Frequency = "DAILY" | "WEEKLY" | "MONTHLY" | "YEARLY";
export type WeekdayCode = "MO" | "TU" | "WE" | "TH" | "FR" | "SA" | "SU";

export type ByDayEntry = { weekday: WeekdayCode; ordinal?: number };

export type RuleEnd = { kind: "date"; date: string } | { kind: "instant"; at: number };

export type SupportedRule = {
  kind: "supported";
  frequency: Frequency;
  interval: number;
  byDay: ByDayEntry[];
  byMonthDay: number[];
  byMonth: number[];
  count?: number;
  until?: RuleEnd;
};

export type UnsupportedRule = { kind: "unsupported"; text: string };

export type RepeatRule = SupportedRule | UnsupportedRule;

const frequencies: readonly string[] = ["DAILY", "WEEKLY", "MONTHLY", "YEARLY"];
export const weekdayCodes: readonly WeekdayCode[] = ["MO", "TU", "WE", "TH", "FR", "SA", "SU"];
const knownNames: readonly string[] = ["FREQ", "INTERVAL", "BYDAY", "BYMONTHDAY", "BYMONTH", "COUNT", "UNTIL"];

function wholeNumber(text: string): number | undefined {
  if (!/^-?\d+$/.test(text)) return undefined;
  const value = Number(text);
  return Number.isSafeInteger(value) ? value : undefined;
}

function wholeNumberList(text: string, accept: (value: number) => boolean): number[] | undefined {
  const values: number[] = [];
  for (const part of text.split(",")) {
    const value = wholeNumber(part);
    if (value === undefined || !accept(value)) return undefined;
    values.push(value);
  }
  return values;
}

const byDayEntryPattern = /^([+-]?\d{1,2})?([A-Z]{2})$/;

function parseByDay(text: string, frequency: Frequency): ByDayEntry[] | undefined {
  const entries: ByDayEntry[] = [];
  for (const part of text.toUpperCase().split(",")) {
    const match = byDayEntryPattern.exec(part);
    if (!match) return undefined;
    const weekday = weekdayCodes.find((code) => code === match[2]);
    if (!weekday) return undefined;
    if (match[1] === undefined) {
      entries.push({ weekday });
      continue;
    }
    const ordinal = Number(match[1]);
    if (ordinal === 0 || Math.abs(ordinal) > 53) return undefined;
    if (frequency !== "MONTHLY" && frequency !== "YEARLY") return undefined;
    entries.push({ weekday, ordinal });
  }
  return entries;
}

const untilDatePattern = /^(\d{4})(\d{2})(\d{2})$/;
const untilInstantPattern = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/;

function parseUntil(text: string): RuleEnd | undefined {
  const date = untilDatePattern.exec(text);
  if (date) return { kind: "date", date: `${date[1]}-${date[2]}-${date[3]}` };
  const instant = untilInstantPattern.exec(text);
  if (!instant) return undefined;
  const [year, month, day, hour, minute, second] = instant.slice(1).map(Number) as [
    number, number, number, number, number, number,
  ];
  if (!isRealDate(year, month, day) || hour > 23 || minute > 59 || second > 59) return undefined;
  return { kind: "instant", at: dayNumberOf(year, month, day) * MS_PER_DAY + ((hour * 60 + minute) * 60 + second) * 1000 };
}

function parseSupported(input: string): SupportedRule | undefined {
  let text = input.trim();
  if (text.startsWith("RRULE:")) text = text.slice("RRULE:".length);
  const parts = new Map<string, string>();
  for (const part of text.split(";")) {
    const equals = part.indexOf("=");
    if (equals < 1) return undefined;
    const name = part.slice(0, equals).toUpperCase();
    if (parts.has(name) || !knownNames.includes(name)) return undefined;
    parts.set(name, part.slice(equals + 1));
  }
  const frequencyText = parts.get("FREQ")?.toUpperCase();
  if (frequencyText === undefined || !frequencies.includes(frequencyText)) return undefined;
  const frequency = frequencyText as Frequency;
  if (parts.has("COUNT") && parts.has("UNTIL")) return undefined;

  const rule: SupportedRule = { kind: "supported", frequency, interval: 1, byDay: [], byMonthDay: [], byMonth: [] };
  const intervalText = parts.get("INTERVAL");
  if (intervalText !== undefined) {
    const interval = wholeNumber(intervalText);
    if (interval === undefined || interval < 1) return undefined;
    rule.interval = interval;
  }
  const byDayText = parts.get("BYDAY");
  if (byDayText !== undefined) {
    const byDay = parseByDay(byDayText, frequency);
    if (!byDay) return undefined;
    rule.byDay = byDay;
  }
  const byMonthDayText = parts.get("BYMONTHDAY");
  if (byMonthDayText !== undefined) {
    const byMonthDay = wholeNumberList(byMonthDayText, (day) => day !== 0 && Math.abs(day) <= 31);
    if (!byMonthDay) return undefined;
    rule.byMonthDay = byMonthDay;
  }
  const byMonthText = parts.get("BYMONTH");
  if (byMonthText !== undefined) {
    const byMonth = wholeNumberList(byMonthText, (month) => month >= 1 && month <= 12);
    if (!byMonth) return undefined;
    rule.byMonth = byMonth;
  }
  const countText = parts.get("COUNT");
  if (countText !== undefined) {
    const count = wholeNumber(countText);
    if (count === undefined || count < 1) return undefined;
    rule.count = count;
  }
  const untilText = parts.get("UNTIL");
  if (untilText !== undefined) {
    const until = parseUntil(untilText);
    if (!until) return undefined;
    rule.until = until;
  }
  return rule;
}

/** Never throws: text outside the supported subset is carried unchanged as an unsupported rule. */
export function parseRrule(text: string): RepeatRule {
  const supported = typeof text === "string" ? parseSupported(text) : undefined;
  return supported ?? { kind: "unsupported", text };
}

function untilText(until: RuleEnd): string {
  if (until.kind === "date") return until.date.replaceAll("-", "");
  const dayNumber = Math.floor(until.at / MS_PER_DAY);
  const { year, month, day } = civilOf(dayNumber);
  const secondOfDay = Math.floor((until.at - dayNumber * MS_PER_DAY) / 1000);
  const digits = (value: number, width: number) => String(value).padStart(width, "0");
  return (
    `${digits(year, 4)}${digits(month, 2)}${digits(day, 2)}T` +
    `${digits(Math.floor(secondOfDay / 3600), 2)}${digits(Math.floor(secondOfDay / 60) % 60, 2)}${digits(secondOfDay % 60, 2)}Z`
  );
}

/** The canonical text of a rule, without the "RRULE:" prefix; an unsupported rule keeps its own text. */
export function formatRrule(rule: RepeatRule): string {
  if (rule.kind === "unsupported") return rule.text;
  const parts = [`FREQ=${rule.frequency}`];
  if (rule.interval !== 1) parts.push(`INTERVAL=${rule.interval}`);
  if (rule.byDay.length > 0) {
    parts.push(`BYDAY=${rule.byDay.map((entry) => `${entry.ordinal ?? ""}${entry.weekday}`).join(",")}`);
  }
  if (rule.byMonthDay.length > 0) parts.push(`BYMONTHDAY=${rule.byMonthDay.join(",")}`);
  if (rule.byMonth.length > 0) parts.push(`BYMONTH=${rule.byMonth.join(",")}`);
  if (rule.count !== undefined) parts.push(`COUNT=${rule.count}`);
  if (rule.until !== undefined) parts.push(`UNTIL=${untilText(rule.until)}`);
  return parts.join(";");
}

export function ruleWithEnd(rule: SupportedRule, end: { count?: number; until?: RuleEnd }): SupportedRule {
  const result: SupportedRule = {
    kind: "supported",
    frequency: rule.frequency,
    interval: rule.interval,
    byDay: rule.byDay,
    byMonthDay: rule.byMonthDay,
    byMonth: rule.byMonth,
  };
  if (end.count !== undefined) result.count = end.count;
  if (end.until !== undefined) result.until = end.until;
  return result;
}

/** Whether a date ("YYYY-MM-DD") is allowed by a rule's end; an instant end is compared by its UTC date. */
export function withinUntil(until: RuleEnd | undefined, date: string): boolean {
  if (until === undefined) return true;
  if (until.kind === "date") return date <= until.date;
  return date <= dateTextOf(Math.floor(until.at / MS_PER_DAY));
}
