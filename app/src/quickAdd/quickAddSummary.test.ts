import { describe, expect, test } from "vitest";
import type { QuickAddItem } from "./parseQuickAdd";
import { quickAddSummary } from "./quickAddSummary";

const BERLIN = "Europe/Berlin";
const TOKYO = "Asia/Tokyo";
const at = (iso: string) => Date.parse(iso);

describe("quickAddSummary", () => {
  test.each<[string, QuickAddItem, string, string]>([
    ["a note", { kind: "note", title: "Ideas" }, BERLIN, "Note"],
    ["a note with an area", { kind: "note", title: "Ideas", areaName: "Work" }, BERLIN, "Note · #Work"],
    ["a task without a due", { kind: "task", title: "Buy milk" }, BERLIN, "Task"],
    ["a task due on a date", { kind: "task", title: "Pay rent", due: { kind: "date", date: "2026-03-13" } }, BERLIN, "Task · Mar 13"],
    [
      "a repeating task due at a time, with an area",
      { kind: "task", title: "Call", due: { kind: "time", at: at("2026-03-11T09:00:00+01:00"), timeZone: BERLIN }, recurrence: "FREQ=DAILY", areaName: "work" },
      BERLIN,
      "Task · Mar 11 · 9 AM · Repeats · #work",
    ],
    [
      "a time due is shown in the due's own zone",
      { kind: "task", title: "Call", due: { kind: "time", at: at("2026-03-11T23:30:00+01:00"), timeZone: BERLIN } },
      TOKYO,
      "Task · Mar 11 · 11:30 PM",
    ],
    ["an all-day event", { kind: "event", title: "Offsite", timing: { kind: "allDay", startDate: "2026-03-16", endDate: "2026-03-17" } }, BERLIN, "Event · Mar 16 · All day"],
    [
      "a repeating timed event",
      {
        kind: "event",
        title: "Gym",
        timing: { kind: "timed", start: at("2026-03-16T07:00:00+01:00"), end: at("2026-03-16T08:30:00+01:00"), timeZone: BERLIN },
        recurrence: "FREQ=WEEKLY;BYDAY=MO",
        areaName: "Health & fitness",
      },
      BERLIN,
      "Event · Mar 16 · 7 AM – 8:30 AM · Repeats · #Health & fitness",
    ],
    [
      "a timed event is shown in the viewer's zone",
      { kind: "event", title: "Call", timing: { kind: "timed", start: at("2026-03-10T23:00:00+01:00"), end: at("2026-03-11T00:00:00+01:00"), timeZone: BERLIN } },
      TOKYO,
      "Event · Mar 11 · 7 AM – 8 AM",
    ],
  ])("%s", (_name, item, zone, summary) => {
    expect(quickAddSummary(item, zone)).toBe(summary);
  });
});
