// The repeat choices the detail forms offer, and the exact rule text each stands for on a date. A
// stored rule that is not character for character one of them is "custom" and is never rewritten.
import { dayOfMonth, weekdayOf } from "../recurrence/englishDates";

export type RepeatPreset = "none" | "daily" | "weekdays" | "weekly" | "monthly" | "yearly" | "custom";

export const repeatPresets: readonly { value: RepeatPreset; label: string }[] = [
  { value: "none", label: "Does not repeat" },
  { value: "daily", label: "Every day" },
  { value: "weekdays", label: "Every weekday" },
  { value: "weekly", label: "Every week" },
  { value: "monthly", label: "Every month" },
  { value: "yearly", label: "Every year" },
  { value: "custom", label: "Custom rule (kept as is)" },
];

type RulePreset = Exclude<RepeatPreset, "none" | "custom">;

/** Sunday first, as `weekdayOf` counts. */
const weekdayCodes = ["SU", "MO", "TU", "WE", "TH", "FR", "SA"] as const;

const rulePresetOrder: readonly RulePreset[] = ["daily", "weekdays", "weekly", "monthly", "yearly"];

export function presetRules(date: string): Record<RulePreset, string> {
  return {
    daily: "FREQ=DAILY",
    weekdays: "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR",
    weekly: `FREQ=WEEKLY;BYDAY=${weekdayCodes[weekdayOf(date)] ?? "MO"}`,
    monthly: `FREQ=MONTHLY;BYMONTHDAY=${dayOfMonth(date)}`,
    yearly: "FREQ=YEARLY",
  };
}

export function presetOf(rule: string | undefined, date: string): RepeatPreset {
  if (rule === undefined) return "none";
  const rules = presetRules(date);
  return rulePresetOrder.find((preset) => rules[preset] === rule) ?? "custom";
}

/** No rule for "none" and "custom"; the caller keeps a custom rule itself. */
export function presetRule(preset: RepeatPreset, date: string): string | undefined {
  if (preset === "none" || preset === "custom") return undefined;
  return presetRules(date)[preset];
}
