import { describe, expect, test } from "vitest";
import type { Area } from "../database/entities";
import { onboardingStep } from "./onboardingRedirect";

const area: Area = { id: "a", name: "Home", color: "purple", sortKey: "", createdAt: 1, updatedAt: 1, source: "local" };

describe("the onboarding redirect", () => {
  test.each([
    { name: "areas still loading", areas: undefined, hasBeenIdle: true, isFlagSet: false, path: "/today", step: "wait" },
    { name: "an area exists, before any idle", areas: [area], hasBeenIdle: false, isFlagSet: false, path: "/today", step: "mark-onboarded" },
    { name: "an area exists, flag already set", areas: [area], hasBeenIdle: true, isFlagSet: true, path: "/onboarding", step: "mark-onboarded" },
    { name: "no area, never idle", areas: [], hasBeenIdle: false, isFlagSet: false, path: "/today", step: "wait" },
    { name: "no area, idle, flag set", areas: [], hasBeenIdle: true, isFlagSet: true, path: "/today", step: "wait" },
    { name: "no area, idle, already there", areas: [], hasBeenIdle: true, isFlagSet: false, path: "/onboarding", step: "wait" },
    { name: "no area, idle, no flag", areas: [], hasBeenIdle: true, isFlagSet: false, path: "/calendar/week/2026-03-10", step: "open-onboarding" },
  ] as const)("$name: $step", ({ areas, hasBeenIdle, isFlagSet, path, step }) => {
    expect(onboardingStep({ areas, hasBeenIdle, isFlagSet, path })).toBe(step);
  });
});
