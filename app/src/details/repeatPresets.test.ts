import { describe, expect, it } from "vitest";
import { presetOf, presetRule, presetRules } from "./repeatPresets";

describe("repeat presets", () => {
  it("makes each preset's rule for a date", () => {
    // 2025-01-07 is a Tuesday.
    expect(presetRules("2025-01-07")).toEqual({
      daily: "FREQ=DAILY",
      weekdays: "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR",
      weekly: "FREQ=WEEKLY;BYDAY=TU",
      monthly: "FREQ=MONTHLY;BYMONTHDAY=7",
      yearly: "FREQ=YEARLY",
    });
    expect(presetRules("2025-03-30").weekly).toBe("FREQ=WEEKLY;BYDAY=SU");
  });

  it.each([
    { rule: undefined, preset: "none" },
    { rule: "FREQ=DAILY", preset: "daily" },
    { rule: "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR", preset: "weekdays" },
    { rule: "FREQ=WEEKLY;BYDAY=TU", preset: "weekly" },
    { rule: "FREQ=MONTHLY;BYMONTHDAY=7", preset: "monthly" },
    { rule: "FREQ=YEARLY", preset: "yearly" },
    { rule: "FREQ=WEEKLY;BYDAY=MO", preset: "custom" },
    { rule: "RRULE:FREQ=DAILY", preset: "custom" },
    { rule: "FREQ=DAILY;INTERVAL=1", preset: "custom" },
    { rule: "FREQ=MONTHLY;BYMONTHDAY=07", preset: "custom" },
    { rule: "freq=daily", preset: "custom" },
    { rule: "FREQ=WEEKLY;BYDAY=FR,MO,TU,WE,TH", preset: "custom" },
    { rule: "", preset: "custom" },
  ])("reads $rule on a Tuesday as $preset", ({ rule, preset }) => {
    expect(presetOf(rule, "2025-01-07")).toBe(preset);
  });

  it("gives no rule for none and custom", () => {
    expect(presetRule("none", "2025-01-07")).toBeUndefined();
    expect(presetRule("custom", "2025-01-07")).toBeUndefined();
    expect(presetRule("monthly", "2025-01-31")).toBe("FREQ=MONTHLY;BYMONTHDAY=31");
  });
});
