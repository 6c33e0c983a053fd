import { Temporal } from "temporal-polyfill";
import { describe, expect, test } from "vitest";
import { seededRandom } from "../../tests/support/seededRandom";
import type { Due, Timing } from "../database/entities";
import { isDateText } from "../recurrence/dates";
import { parseQuickAdd, type QuickAddItem } from "./parseQuickAdd";

// The moments the lines are typed at. Expected instants are computed here with Temporal alone.
const at = {
  tueBerlin: { now: "2026-03-10T09:30:00+01:00", zone: "Europe/Berlin" },
  monNewYork: { now: "2026-06-01T08:00:00-04:00", zone: "America/New_York" },
  thuTokyo: { now: "2026-12-31T22:00:00+09:00", zone: "Asia/Tokyo" },
  // Still Tuesday 10 March in UTC, already Wednesday 11 March in Auckland.
  wedAuckland: { now: "2026-03-10T23:30:00Z", zone: "Pacific/Auckland" },
  satBerlinBeforeSpring: { now: "2026-03-28T12:00:00+01:00", zone: "Europe/Berlin" },
  satNewYorkBeforeFall: { now: "2026-10-31T12:00:00-04:00", zone: "America/New_York" },
  sunLeapYear: { now: "2028-01-09T10:00:00Z", zone: "UTC" },
} as const;
type Moment = keyof typeof at;

function wall(dateTime: string, zone: string): number {
  return Temporal.PlainDateTime.from(dateTime).toZonedDateTime(zone, { disambiguation: "compatible" }).epochMilliseconds;
}

type Expected =
  | { kind: "note"; title: string; areaName?: string }
  | { kind: "task"; title: string; dueDate?: string; dueAt?: string; recurrence?: string; areaName?: string }
  | { kind: "event"; title: string; allDay?: [string, string]; from?: string; to?: string; recurrence?: string; areaName?: string };

function expectedItem(expected: Expected, zone: string): QuickAddItem {
  const optional = <T extends object>(fields: T) =>
    Object.fromEntries(Object.entries(fields).filter(([, value]) => value !== undefined));
  if (expected.kind === "note") return { kind: "note", title: expected.title, ...optional({ areaName: expected.areaName }) };
  if (expected.kind === "task") {
    const due: Due | undefined =
      expected.dueAt !== undefined
        ? { kind: "time", at: wall(expected.dueAt, zone), timeZone: zone }
        : expected.dueDate !== undefined
          ? { kind: "date", date: expected.dueDate }
          : undefined;
    return { kind: "task", title: expected.title, ...optional({ due, recurrence: expected.recurrence, areaName: expected.areaName }) };
  }
  const timing: Timing = expected.allDay
    ? { kind: "allDay", startDate: expected.allDay[0], endDate: expected.allDay[1] }
    : { kind: "timed", start: wall(expected.from!, zone), end: wall(expected.to!, zone), timeZone: zone };
  return { kind: "event", title: expected.title, timing, ...optional({ recurrence: expected.recurrence, areaName: expected.areaName }) };
}

function parse(text: string, moment: Moment): QuickAddItem {
  return parseQuickAdd({ text, now: Date.parse(at[moment].now), timeZone: at[moment].zone });
}

type Case = [text: string, moment: Moment, expected: Expected];

const cases: Record<string, Case[]> = {
  "the worked examples": [
    ["Lunch with Alex tomorrow 12:30pm", "tueBerlin", { kind: "event", title: "Lunch with Alex", from: "2026-03-11T12:30", to: "2026-03-11T13:30" }],
    ["Pay rent by friday", "tueBerlin", { kind: "task", title: "Pay rent", dueDate: "2026-03-13" }],
    ["Dentist friday 3pm", "tueBerlin", { kind: "event", title: "Dentist", from: "2026-03-13T15:00", to: "2026-03-13T16:00" }],
    ["Call mom due tomorrow 9am", "tueBerlin", { kind: "task", title: "Call mom", dueAt: "2026-03-11T09:00" }],
    ["/t Standup 9:30-9:45am", "tueBerlin", { kind: "task", title: "Standup", dueAt: "2026-03-10T09:30" }],
    ["Gym every monday 7am for 1.5h", "tueBerlin", { kind: "event", title: "Gym", from: "2026-03-16T07:00", to: "2026-03-16T08:30", recurrence: "FREQ=WEEKLY;BYDAY=MO" }],
    ["Gym every monday 7am for 1.5h", "monNewYork", { kind: "event", title: "Gym", from: "2026-06-01T07:00", to: "2026-06-01T08:30", recurrence: "FREQ=WEEKLY;BYDAY=MO" }],
    ["Water plants every day", "tueBerlin", { kind: "task", title: "Water plants", recurrence: "FREQ=DAILY" }],
    ["Team sync every week", "tueBerlin", { kind: "task", title: "Team sync", recurrence: "FREQ=WEEKLY;BYDAY=TU" }],
    ["Offsite all day next mon #work", "tueBerlin", { kind: "event", title: "Offsite", allDay: ["2026-03-16", "2026-03-17"], areaName: "work" }],
    ["Offsite all day next mon #work", "monNewYork", { kind: "event", title: "Offsite", allDay: ["2026-06-08", "2026-06-09"], areaName: "work" }],
    ["3-5pm", "tueBerlin", { kind: "event", title: "New event", from: "2026-03-10T15:00", to: "2026-03-10T17:00" }],
    ["11am-1pm", "tueBerlin", { kind: "event", title: "New event", from: "2026-03-10T11:00", to: "2026-03-10T13:00" }],
    ["10pm to 1am", "tueBerlin", { kind: "event", title: "New event", from: "2026-03-10T22:00", to: "2026-03-10T23:00" }],
    ["Run at 5:30", "tueBerlin", { kind: "event", title: "Run", from: "2026-03-10T05:30", to: "2026-03-10T06:30" }],
    ["Trip in 2 weeks", "tueBerlin", { kind: "task", title: "Trip", dueDate: "2026-03-24" }],
    ["Bill 12/1", "tueBerlin", { kind: "task", title: "Bill", dueDate: "2026-12-01" }],
    ["Bill 12/1", "thuTokyo", { kind: "task", title: "Bill", dueDate: "2027-12-01" }],
    ["Party dec 25", "tueBerlin", { kind: "task", title: "Party", dueDate: "2026-12-25" }],
    ["Party dec 25", "thuTokyo", { kind: "task", title: "Party", dueDate: "2027-12-25" }],
    ["Call friend", "tueBerlin", { kind: "task", title: "Call", dueDate: "2026-03-13" }],
    ["Plan monthly review", "tueBerlin", { kind: "task", title: "Plan review", dueDate: "2026-03-16" }],
    ["/n Meeting notes tomorrow", "tueBerlin", { kind: "note", title: "Meeting notes" }],
    ["tomorrow 9:00", "tueBerlin", { kind: "event", title: "New event", from: "2026-03-11T09:00", to: "2026-03-11T10:00" }],
    ["/n", "tueBerlin", { kind: "note", title: "Untitled" }],
    ["Call Ann tomorrow, please", "tueBerlin", { kind: "task", title: "Call Ann tomorrow, please" }],
    ["#work, files", "tueBerlin", { kind: "task", title: ", files", areaName: "work" }],
    ["Review report on", "tueBerlin", { kind: "task", title: "Review report" }],
    ["at home tonight", "tueBerlin", { kind: "task", title: "Home", dueDate: "2026-03-10" }],
  ],
  kinds: [
    ["/event Standup", "tueBerlin", { kind: "event", title: "Standup", allDay: ["2026-03-10", "2026-03-11"] }],
    ["/E Standup friday", "tueBerlin", { kind: "event", title: "Standup", allDay: ["2026-03-13", "2026-03-14"] }],
    ["/task Sprint review 3pm", "tueBerlin", { kind: "task", title: "Sprint review", dueAt: "2026-03-10T15:00" }],
    ["/t", "tueBerlin", { kind: "task", title: "New task" }],
    ["/e", "tueBerlin", { kind: "event", title: "New event", allDay: ["2026-03-10", "2026-03-11"] }],
    ["/NOTE Ideas #Home", "tueBerlin", { kind: "note", title: "Ideas", areaName: "Home" }],
    ["/events Standup", "tueBerlin", { kind: "task", title: "/events Standup" }],
    ["Read /t later", "tueBerlin", { kind: "task", title: "Read /t later" }],
    ["  \t/n   Spaced   out  ", "tueBerlin", { kind: "note", title: "Spaced out" }],
    ["/n Retro notes 3pm for 1h every week", "tueBerlin", { kind: "note", title: "Retro notes" }],
    ["Buy milk", "tueBerlin", { kind: "task", title: "Buy milk" }],
  ],
  "area tags": [
    ['Fix lamp #"Home office"', "tueBerlin", { kind: "task", title: "Fix lamp", areaName: "Home office" }],
    ['#"Café & co" Coffee', "tueBerlin", { kind: "task", title: "Coffee", areaName: "Café & co" }],
    ["Fix #home-office! now", "tueBerlin", { kind: "task", title: "Fix ! now", areaName: "home-office" }],
    ["Fix #a_1 #b", "tueBerlin", { kind: "task", title: "Fix #b", areaName: "a_1" }],
    ["Fix#work", "tueBerlin", { kind: "task", title: "Fix#work" }],
    ['Fix #"unclosed', "tueBerlin", { kind: "task", title: 'Fix #"unclosed' }],
    ["Fix #café", "tueBerlin", { kind: "task", title: "Fix é", areaName: "caf" }],
  ],
  markers: [
    ["Report due friday 3pm", "tueBerlin", { kind: "task", title: "Report", dueAt: "2026-03-13T15:00" }],
    ["Report by 2026-04-01 for 2h", "tueBerlin", { kind: "task", title: "Report", dueDate: "2026-04-01" }],
    ["Vacation all-day", "tueBerlin", { kind: "event", title: "Vacation", allDay: ["2026-03-10", "2026-03-11"] }],
    ["Vacation ALL DAY tomorrow", "tueBerlin", { kind: "event", title: "Vacation", allDay: ["2026-03-11", "2026-03-12"] }],
    ["Workshop all day 10am", "tueBerlin", { kind: "event", title: "Workshop", from: "2026-03-10T10:00", to: "2026-03-10T11:00" }],
    ["/t Conference all day tomorrow", "tueBerlin", { kind: "task", title: "Conference", dueDate: "2026-03-11" }],
    ["Stand by me due", "tueBerlin", { kind: "task", title: "Stand me" }],
    ["Vacation all  day", "tueBerlin", { kind: "task", title: "Vacation all day" }],
  ],
  repeats: [
    ["Standup every weekday", "tueBerlin", { kind: "task", title: "Standup", recurrence: "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR" }],
    ["Standup every weekdays 9am", "tueBerlin", { kind: "event", title: "Standup", from: "2026-03-10T09:00", to: "2026-03-10T10:00", recurrence: "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR" }],
    ["Review every weekly", "thuTokyo", { kind: "task", title: "Review", recurrence: "FREQ=WEEKLY;BYDAY=TH" }],
    ["Chores every weekend", "tueBerlin", { kind: "task", title: "Chores", recurrence: "FREQ=WEEKLY;BYDAY=TU" }],
    ["Rent every month", "tueBerlin", { kind: "task", title: "Rent", recurrence: "FREQ=MONTHLY;BYMONTHDAY=10" }],
    ["Rent every month 12/15", "tueBerlin", { kind: "task", title: "Rent", dueDate: "2026-12-15", recurrence: "FREQ=MONTHLY;BYMONTHDAY=10" }],
    ["Rent every Monthly", "monNewYork", { kind: "task", title: "Rent", recurrence: "FREQ=MONTHLY;BYMONTHDAY=1" }],
    ["Birthday every year", "tueBerlin", { kind: "task", title: "Birthday", recurrence: "FREQ=YEARLY" }],
    ["Yoga every sunday", "tueBerlin", { kind: "task", title: "Yoga", dueDate: "2026-03-15", recurrence: "FREQ=WEEKLY;BYDAY=SU" }],
    ["Yoga every tues", "tueBerlin", { kind: "task", title: "Yoga", dueDate: "2026-03-10", recurrence: "FREQ=WEEKLY;BYDAY=TU" }],
    ["Yoga every wed", "tueBerlin", { kind: "task", title: "Yoga", dueDate: "2026-03-11", recurrence: "FREQ=WEEKLY;BYDAY=WE" }],
    ["Yoga every thursday", "tueBerlin", { kind: "task", title: "Yoga", dueDate: "2026-03-12", recurrence: "FREQ=WEEKLY;BYDAY=TH" }],
    ["Yoga every FRIDAY", "tueBerlin", { kind: "task", title: "Yoga", dueDate: "2026-03-13", recurrence: "FREQ=WEEKLY;BYDAY=FR" }],
    ["Yoga every saturday", "tueBerlin", { kind: "task", title: "Yoga", dueDate: "2026-03-14", recurrence: "FREQ=WEEKLY;BYDAY=SA" }],
    ["Yoga every mondays", "tueBerlin", { kind: "task", title: "Yoga", dueDate: "2026-03-16", recurrence: "FREQ=WEEKLY;BYDAY=MO" }],
    // A named date wins over the repeat's weekday, and the rule keeps its weekday.
    ["Yoga every monday tomorrow", "tueBerlin", { kind: "task", title: "Yoga", dueDate: "2026-03-11", recurrence: "FREQ=WEEKLY;BYDAY=MO" }],
    ["Run every 2 days", "tueBerlin", { kind: "task", title: "Run every 2 days" }],
    ["Meet every monday every friday", "tueBerlin", { kind: "task", title: "Meet every", dueDate: "2026-03-13", recurrence: "FREQ=WEEKLY;BYDAY=MO" }],
  ],
  lengths: [
    ["Focus for 90 min", "tueBerlin", { kind: "event", title: "Focus", from: "2026-03-10T09:00", to: "2026-03-10T10:30" }],
    ["Focus for 1.25h", "tueBerlin", { kind: "event", title: "Focus", from: "2026-03-10T09:00", to: "2026-03-10T10:15" }],
    ["Focus for 2 hrs tomorrow", "tueBerlin", { kind: "event", title: "Focus", from: "2026-03-11T09:00", to: "2026-03-11T11:00" }],
    ["Focus for 10 HOURS", "tueBerlin", { kind: "event", title: "Focus", from: "2026-03-10T09:00", to: "2026-03-10T19:00" }],
    ["Focus for 0.5m", "tueBerlin", { kind: "event", title: "Focus", from: "2026-03-10T09:00", to: "2026-03-10T09:01" }],
    ["Focus for 2.5 minutes", "tueBerlin", { kind: "event", title: "Focus", from: "2026-03-10T09:00", to: "2026-03-10T09:03" }],
    ["Focus for 0.0125hr", "tueBerlin", { kind: "event", title: "Focus", from: "2026-03-10T09:00", to: "2026-03-10T09:01" }],
    ["Call 3pm for 45m", "tueBerlin", { kind: "event", title: "Call", from: "2026-03-10T15:00", to: "2026-03-10T15:45" }],
    ["Call 3-4pm for 3h", "tueBerlin", { kind: "event", title: "Call", from: "2026-03-10T15:00", to: "2026-03-10T16:00" }],
    ["Focus for 3 days", "tueBerlin", { kind: "task", title: "Focus for 3 days" }],
    ["/t Call for 1h 3pm", "tueBerlin", { kind: "task", title: "Call", dueAt: "2026-03-10T15:00" }],
  ],
  times: [
    ["Sync 9:30-9:45am", "tueBerlin", { kind: "event", title: "Sync", from: "2026-03-10T09:30", to: "2026-03-10T09:45" }],
    ["Sync 9am - 5:30pm", "tueBerlin", { kind: "event", title: "Sync", from: "2026-03-10T09:00", to: "2026-03-10T17:30" }],
    ["Sync 11 – 12PM", "tueBerlin", { kind: "event", title: "Sync", from: "2026-03-10T23:00", to: "2026-03-11T00:00" }],
    ["Sync 9:00-17:30", "tueBerlin", { kind: "event", title: "Sync", from: "2026-03-10T09:00", to: "2026-03-10T17:30" }],
    ["Sync 9:00 to 17:30", "tueBerlin", { kind: "event", title: "Sync", from: "2026-03-10T09:00", to: "2026-03-10T17:30" }],
    // The 24-hour range is case-sensitive: "TO" leaves a single time.
    ["Shift 9:00 TO 17:30", "tueBerlin", { kind: "event", title: "Shift TO 17:30", from: "2026-03-10T09:00", to: "2026-03-10T10:00" }],
    ["Late 18:00-9:00", "tueBerlin", { kind: "event", title: "Late", from: "2026-03-10T18:00", to: "2026-03-10T19:00" }],
    ["Dinner 17:45", "tueBerlin", { kind: "event", title: "Dinner", from: "2026-03-10T17:45", to: "2026-03-10T18:45" }],
    ["Dinner at 7:15 pm", "tueBerlin", { kind: "event", title: "Dinner", from: "2026-03-10T19:15", to: "2026-03-10T20:15" }],
    ["Dinner 5 PM", "tueBerlin", { kind: "event", title: "Dinner", from: "2026-03-10T17:00", to: "2026-03-10T18:00" }],
    ["Midnight snack 12am", "tueBerlin", { kind: "event", title: "Midnight snack", from: "2026-03-10T00:00", to: "2026-03-10T01:00" }],
    ["Lunch 12pm", "tueBerlin", { kind: "event", title: "Lunch", from: "2026-03-10T12:00", to: "2026-03-10T13:00" }],
    ["Feed cat 12:15am", "tueBerlin", { kind: "event", title: "Feed cat", from: "2026-03-10T00:15", to: "2026-03-10T01:15" }],
    ["Lunch at NOON tomorrow", "tueBerlin", { kind: "event", title: "Lunch", from: "2026-03-11T12:00", to: "2026-03-11T13:00" }],
    ["Dinner at 7", "tueBerlin", { kind: "task", title: "Dinner at 7" }],
    // Only the first form that matches counts: a range wins over an earlier single time.
    ["Talk 8am then 2-3pm", "tueBerlin", { kind: "event", title: "Talk 8am then", from: "2026-03-10T14:00", to: "2026-03-10T15:00" }],
    ["Talk 8am 10am", "tueBerlin", { kind: "event", title: "Talk 10am", from: "2026-03-10T08:00", to: "2026-03-10T09:00" }],
  ],
  dates: [
    ["Audit 2026-04-01", "tueBerlin", { kind: "task", title: "Audit", dueDate: "2026-04-01" }],
    ["Audit 2020-01-31", "tueBerlin", { kind: "task", title: "Audit", dueDate: "2020-01-31" }],
    ["Call tmrw", "tueBerlin", { kind: "task", title: "Call", dueDate: "2026-03-11" }],
    ["Call TONIGHT", "tueBerlin", { kind: "task", title: "Call", dueDate: "2026-03-10" }],
    ["Call today", "wedAuckland", { kind: "task", title: "Call", dueDate: "2026-03-11" }],
    ["Call in 3 days", "tueBerlin", { kind: "task", title: "Call", dueDate: "2026-03-13" }],
    ["Call in 1 week", "tueBerlin", { kind: "task", title: "Call", dueDate: "2026-03-17" }],
    ["Call in 0days", "tueBerlin", { kind: "task", title: "Call", dueDate: "2026-03-10" }],
    ["Call tue", "tueBerlin", { kind: "task", title: "Call", dueDate: "2026-03-10" }],
    ["Call next tue", "tueBerlin", { kind: "task", title: "Call", dueDate: "2026-03-17" }],
    ["Call next fri", "tueBerlin", { kind: "task", title: "Call", dueDate: "2026-03-13" }],
    ["Call Monday", "wedAuckland", { kind: "task", title: "Call", dueDate: "2026-03-16" }],
    ["Watch sunset", "tueBerlin", { kind: "task", title: "Watch", dueDate: "2026-03-15" }],
    ["Trip mar 5th", "tueBerlin", { kind: "task", title: "Trip", dueDate: "2027-03-05" }],
    ["Trip Mar. 10", "tueBerlin", { kind: "task", title: "Trip", dueDate: "2026-03-10" }],
    ["Trip March 31st", "tueBerlin", { kind: "task", title: "Trip", dueDate: "2026-03-31" }],
    ["Trip sept 3", "tueBerlin", { kind: "task", title: "Trip", dueDate: "2026-09-03" }],
    ["Trip jan 1", "thuTokyo", { kind: "task", title: "Trip", dueDate: "2027-01-01" }],
    ["Trip 3/10", "tueBerlin", { kind: "task", title: "Trip", dueDate: "2026-03-10" }],
    ["Trip 3/9", "tueBerlin", { kind: "task", title: "Trip", dueDate: "2027-03-09" }],
    ["Leap 2/29", "sunLeapYear", { kind: "task", title: "Leap", dueDate: "2028-02-29" }],
    // The first form that matches wins, wherever it stands in the line.
    ["Fri tomorrow", "tueBerlin", { kind: "task", title: "Fri", dueDate: "2026-03-11" }],
    ["Monday 2026-05-04", "tueBerlin", { kind: "task", title: "Monday", dueDate: "2026-05-04" }],
  ],
  "title clean-up": [
    ["Flight from", "tueBerlin", { kind: "task", title: "Flight" }],
    ["Talk to", "tueBerlin", { kind: "task", title: "Talk" }],
    ["on Monday buy milk", "tueBerlin", { kind: "task", title: "Buy milk", dueDate: "2026-03-16" }],
    ["At the gym at 6pm", "tueBerlin", { kind: "event", title: "The gym", from: "2026-03-10T18:00", to: "2026-03-10T19:00" }],
    ["on on", "tueBerlin", { kind: "task", title: "On" }],
    ["a\u00a0\u2003b\tc", "tueBerlin", { kind: "task", title: "A b c" }],
    ["ärger tomorrow", "tueBerlin", { kind: "task", title: "Ärger", dueDate: "2026-03-11" }],
  ],
  "impossible numbers stay in the title": [
    ["Meet 25:00", "tueBerlin", { kind: "task", title: "Meet 25:00" }],
    ["Meet 9:60", "tueBerlin", { kind: "task", title: "Meet 9:60" }],
    ["Call 13pm tomorrow", "tueBerlin", { kind: "task", title: "Call 13pm", dueDate: "2026-03-11" }],
    ["Shift 9:00-24:00", "tueBerlin", { kind: "task", title: "Shift 9:00-24:00" }],
    ["Shift 9am-13pm", "tueBerlin", { kind: "task", title: "Shift 9am-13pm" }],
    ["Trip feb 30", "tueBerlin", { kind: "task", title: "Trip feb 30" }],
    ["Trip 2/29", "tueBerlin", { kind: "task", title: "Trip 2/29" }],
    ["Trip 13/1", "tueBerlin", { kind: "task", title: "Trip 13/1" }],
    ["Trip 0/5", "tueBerlin", { kind: "task", title: "Trip 0/5" }],
    ["Audit 2025-02-30", "tueBerlin", { kind: "task", title: "Audit 2025-02-30" }],
    ["Audit 9999-12-31", "tueBerlin", { kind: "task", title: "Audit 9999-12-31" }],
    ["Later in 99999999 days", "tueBerlin", { kind: "task", title: "Later in 99999999 days" }],
    ["Later in 99999999999999999999 weeks", "tueBerlin", { kind: "task", title: "Later in 99999999999999999999 weeks" }],
    ["Nap for 0m", "tueBerlin", { kind: "task", title: "Nap for 0m" }],
    ["Nap for 0.4 min 3pm", "tueBerlin", { kind: "event", title: "Nap for 0.4 min", from: "2026-03-10T15:00", to: "2026-03-10T16:00" }],
    ["Nap for 99999999999h", "tueBerlin", { kind: "task", title: "Nap for 99999999999h" }],
  ],
  "daylight-saving wall times": [
    // Berlin skips 02:00 to 03:00 on 29 March 2026: a skipped wall time moves on by the gap.
    ["Call tomorrow 2:30am", "satBerlinBeforeSpring", { kind: "event", title: "Call", from: "2026-03-29T02:30", to: "2026-03-29T04:30" }],
    ["Night 1:30-3:30am tomorrow", "satBerlinBeforeSpring", { kind: "event", title: "Night", from: "2026-03-29T01:30", to: "2026-03-29T03:30" }],
    ["Flight tomorrow 1am for 3h", "satBerlinBeforeSpring", { kind: "event", title: "Flight", from: "2026-03-29T01:00", to: "2026-03-29T05:00" }],
    ["/t Pills tomorrow 2:15am", "satBerlinBeforeSpring", { kind: "task", title: "Pills", dueAt: "2026-03-29T02:15" }],
    // New York repeats 01:00 to 02:00 on 1 November 2026: the earlier reading is taken.
    ["/t Call tomorrow 1:30am", "satNewYorkBeforeFall", { kind: "task", title: "Call", dueAt: "2026-11-01T01:30" }],
  ],
};

describe("parseQuickAdd", () => {
  for (const [group, rows] of Object.entries(cases)) {
    describe(group, () => {
      test.each(rows)("%s (%s)", (text, moment, expected) => {
        expect(parse(text, moment)).toEqual(expectedItem(expected, at[moment].zone));
      });
    });
  }

  test("instants across daylight-saving changes are what the wall clock says", () => {
    // Independent checks of the table's reading: the gap and the repeated hour as UTC.
    const spring = parse("Call tomorrow 2:30am", "satBerlinBeforeSpring");
    expect(spring.kind === "event" && spring.timing).toMatchObject({ start: Date.parse("2026-03-29T01:30:00Z"), end: Date.parse("2026-03-29T02:30:00Z") });
    const fall = parse("Call tomorrow 1:30am", "satNewYorkBeforeFall");
    // 60 minutes after the earlier 01:30 (EDT) is the later 01:30 (EST).
    expect(fall.kind === "event" && fall.timing).toMatchObject({ start: Date.parse("2026-11-01T05:30:00Z"), end: Date.parse("2026-11-01T06:30:00Z") });
  });
});

const grammarTokens = [
  "/e", "/t", "/n", "/event", "/task", "/note", "#work", '#"Home office"', "#", '"', "due", "by", "all day", "all-day",
  "every", "day", "weekday", "week", "month", "year", "monday", "fri", "sunset", "for", "1.5h", "90", "min", "hours",
  "at", "on", "from", "to", "noon", "am", "pm", "12:30", "9", "25:99", "13pm", "-", "–", "3-5pm", "10pm to 1am",
  "9:00-17:30", "2026-02-30", "2026-12-31", "9999-12-31", "0000-01-01", "tomorrow", "tmrw", "today", "tonight", "in",
  "days", "weeks", "99999999999", "next", "dec", "feb", "30th", "12/1", "2/29", "13/45", "Lunch", "with", "Alex",
];
const separators = [" ", " ", " ", "  ", "\t", "\n", "\u00a0", "\u2003", "\u3000", "\u2028", "\ufeff", ""];
const noise = [",", ".", "!", "?", ":", "/", "#", '"', "'", "(", ")", "é", "ß", "😀", "\u0301", "0", "7", "42", "   "];

function randomLine(random: ReturnType<typeof seededRandom>, maxLength: number): string {
  let line = "";
  while (line.length < maxLength && !(line.length > 0 && random.chance(0.08))) {
    const source = random.next();
    const token = source < 0.6 ? random.pick(grammarTokens) : source < 0.8 ? random.pick(noise) : String(random.int(100));
    line += token + random.pick(separators);
    // A long whitespace run now and then, the shape that makes backtracking patterns slow.
    if (random.chance(0.01)) line += " ".repeat(random.int(3000));
  }
  return line.slice(0, maxLength);
}

function checkItem(item: QuickAddItem): void {
  expect(item.title.length).toBeGreaterThan(0);
  if (item.kind === "task" && item.due !== undefined) {
    if (item.due.kind === "date") expect(isDateText(item.due.date), item.due.date).toBe(true);
    else expect(Number.isSafeInteger(item.due.at)).toBe(true);
  }
  if (item.kind === "event") {
    const { timing } = item;
    if (timing.kind === "allDay") {
      expect([isDateText(timing.startDate), isDateText(timing.endDate)]).toEqual([true, true]);
      expect(timing.endDate > timing.startDate).toBe(true);
    } else {
      expect([Number.isSafeInteger(timing.start), Number.isSafeInteger(timing.end)]).toEqual([true, true]);
      expect(timing.end).toBeGreaterThan(timing.start);
    }
  }
}

describe("parseQuickAdd on random lines", () => {
  const fixedSeed = Number(process.env["QUICK_ADD_SEED"]);
  const seed = Number.isInteger(fixedSeed) ? fixedSeed : Date.now() % 1_000_000;

  test(`never throws and gives only real dates and ordered, finite instants (seed ${seed})`, () => {
    console.log(`quick-add fuzz seed ${seed} (replay with QUICK_ADD_SEED=${seed})`);
    const random = seededRandom(seed);
    const moments = Object.values(at);
    for (let index = 0; index < 3000; index += 1) {
      const text = randomLine(random, index % 100 === 0 ? 10_000 : 1 + random.int(120));
      if (text.trim() === "") continue;
      const moment = random.pick(moments);
      let item: QuickAddItem;
      try {
        item = parseQuickAdd({ text, now: Date.parse(moment.now), timeZone: moment.zone });
      } catch (error) {
        throw new Error(`threw on ${JSON.stringify(text)} at ${moment.now} ${moment.zone}: ${String(error)}`);
      }
      try {
        checkItem(item);
      } catch (error) {
        throw new Error(`bad item for ${JSON.stringify(text)} at ${moment.now} ${moment.zone}: ${JSON.stringify(item)}\n${String(error)}`);
      }
    }
    // The date runs share the machine with heavier suites; this bound is for a hang, not for speed.
  }, 120_000);
});
