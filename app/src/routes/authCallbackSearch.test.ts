import { describe, expect, it } from "vitest";
import { readAuthCallbackSearch } from "./authCallbackSearch";

describe("hand-over page search parameters", () => {
  it.each([
    { search: { token: "abc", error: "other", client: "web" }, read: { token: "abc" } },
    { search: { token: "abc", error: "oauth_failed", client: "desktop" }, read: { token: "abc", error: "oauth_failed", client: "desktop" } },
    { search: { token: 123, client: ["desktop"] }, read: {} },
    { search: {}, read: {} },
  ])("$search reads as $read", ({ search, read }) => {
    expect(readAuthCallbackSearch(search)).toEqual(read);
  });
});
