import { expect, test } from "vitest";
import type { Event, Timing } from "../database/entities";
import { addDays, dateTimeToMs } from "../recurrence/dates";
import { recurrenceIdOf } from "../recurrence/expand";
import { exceptionId } from "../recurrence/ids";
import { seededRandom, type SeededRandom } from "../../tests/support/seededRandom";
import { dateRangeBounds, firstPerSeries, listOccurrences } from "./dayView";
import { firstOccurrencesInRange, sortOccurrencesByStart } from "./firstOccurrences";

const zones = ["Europe/Berlin", "America/New_York", "Australia/Sydney", "UTC"];
const rules = [undefined, "FREQ=DAILY", "FREQ=DAILY;INTERVAL=3", "FREQ=WEEKLY;BYDAY=MO,TH", "FREQ=MONTHLY;BYDAY=2TU", "FREQ=YEARLY", "FREQ=DAILY;COUNT=4", "FREQ=WEEKLY;UNTIL=20260301T000000Z"];
const startDate = "2026-01-05";

function randomEvents(random: SeededRandom): Event[] {
  const events: Event[] = [];
  const base = { status: "confirmed" as const, reminders: [], source: "local" as const, createdAt: 1 };
  for (let index = 0; index < 12; index += 1) {
    const id = `s${index}`;
    const date = addDays(startDate, random.int(200) - 120);
    const zone = random.pick(zones);
    const timing: Timing =
      random.next() < 0.3
        ? { kind: "allDay", startDate: date, endDate: addDays(date, 1 + random.int(3)) }
        : (() => {
            const start = dateTimeToMs(date, `${String(random.int(24)).padStart(2, "0")}:${random.pick(["00", "30"])}`, zone);
            return { kind: "timed", start, end: start + (15 + random.int(600)) * 60_000, timeZone: zone };
          })();
    const series: Event = {
      ...base,
      id,
      title: id,
      timing,
      recurrence: random.pick(rules),
      updatedAt: 1,
      ...(random.next() < 0.05 ? { deletedAt: 2 } : {}),
    };
    events.push(series);
    // Exceptions of the series' early occurrences: moved anywhere, cancelled or deleted.
    const occurrences = listOccurrences({ events: [series], range: dateRangeBounds(addDays(startDate, -130), addDays(startDate, 100), "UTC"), timeZone: "UTC" });
    for (const occurrence of occurrences.slice(0, 40)) {
      if (random.next() > 0.25) continue;
      const shift = (random.int(40) - 20) * 86_400_000 + random.int(48) * 1_800_000;
      const moved: Timing =
        occurrence.timing.kind === "timed"
          ? { ...occurrence.timing, start: occurrence.timing.start + shift, end: occurrence.timing.end + shift }
          : { kind: "allDay", startDate: addDays(occurrence.timing.startDate, random.int(20) - 10), endDate: addDays(occurrence.timing.endDate, random.int(20) - 10 + 1) };
      const exceptionTiming = moved.kind === "allDay" && moved.endDate <= moved.startDate ? occurrence.timing : moved;
      events.push({
        ...base,
        id: exceptionId(id, occurrence.recurrenceId),
        title: `${id} moved`,
        timing: exceptionTiming,
        seriesId: id,
        recurrenceId: recurrenceIdOf(occurrence.timing),
        updatedAt: 1 + random.int(3),
        ...(random.next() < 0.2 ? { status: "cancelled" as const } : {}),
        ...(random.next() < 0.1 ? { deletedAt: 3 } : {}),
      });
    }
  }
  // Series and exceptions in any order.
  return random.shuffle(events);
}

test("the first occurrence per series equals listing, sorting and keeping the first, for random series", () => {
  for (let seed = 1; seed <= 100; seed += 1) {
    const random = seededRandom(seed);
    const events = randomEvents(random);
    const timeZone = random.pick(zones);
    const range = dateRangeBounds(startDate, addDays(startDate, random.pick([0, 1, 60, 90])), timeZone);
    const plain = firstPerSeries(sortOccurrencesByStart(listOccurrences({ events, range, timeZone }), timeZone));
    const fast = firstOccurrencesInRange({ events, range, timeZone });
    expect(fast, `seed ${seed}`).toEqual(plain);
  }
}, 60_000);
