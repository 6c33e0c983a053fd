import { describe, expect, it } from "vitest";
import { isPathWithin } from "./sidebarPaths";

describe("isPathWithin", () => {
  it.each([
    { current: "/notes", section: "/notes", within: true },
    { current: "/notes/", section: "/notes", within: true },
    { current: "/notes/0190-abc", section: "/notes", within: true },
    { current: "/notesx", section: "/notes", within: false },
    { current: "/note", section: "/notes", within: false },
    { current: "/today", section: "/notes", within: false },
    { current: "/calendar/month/2026-04-01", section: "/calendar", within: true },
    { current: "/calendar", section: "/calendar", within: true },
    { current: "/calendarium", section: "/calendar", within: false },
    { current: "/settings/account", section: "/settings", within: true },
    { current: "/areas/a1", section: "/areas/a1", within: true },
    { current: "/areas/a10", section: "/areas/a1", within: false },
    { current: "/", section: "/today", within: false },
  ])("$current within $section: $within", ({ current, section, within }) => {
    expect(isPathWithin(current, section)).toBe(within);
  });
});
