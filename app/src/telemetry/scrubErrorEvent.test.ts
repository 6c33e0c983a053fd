import { describe, expect, it } from "vitest";
import { scrubErrorEvent } from "./scrubErrorEvent";

describe("scrubErrorEvent", () => {
  it("keeps types and frames, drops every field that can hold the user's words, and leaves its input alone", () => {
    const frames = { frames: [{ filename: "app://localhost/assets/index.js", lineno: 1 }] };
    const event = {
      event_id: "e1",
      message: "message",
      logentry: { message: "log" },
      request: { url: "app://localhost/notes/0190" },
      user: { email: "someone@example.com" },
      breadcrumbs: [{ message: "clicked" }],
      extra: { note: "title" },
      transaction: "/notes/0190",
      tags: { kept: "yes" },
      exception: {
        values: [
          { type: "TypeError", value: "secret one", stacktrace: frames, mechanism: { type: "generic" } },
          { type: "Error", value: "secret two" },
          { type: "RangeError" },
        ],
      },
    };
    const before = structuredClone(event);
    expect(scrubErrorEvent(event)).toEqual({
      event_id: "e1",
      tags: { kept: "yes" },
      exception: {
        values: [{ type: "TypeError", stacktrace: frames, mechanism: { type: "generic" } }, { type: "Error" }, { type: "RangeError" }],
      },
    });
    expect(event).toEqual(before);
  });

  it("adds no exception to an event that has none", () => {
    expect(scrubErrorEvent({ message: "m", level: "error" })).toEqual({ level: "error" });
  });
});
