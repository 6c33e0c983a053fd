import { describe, expect, test } from "vitest";
import { exceptionId, newEntityId, nextTaskId } from "./ids";

const seriesId = "0190d3a2-5b7c-7e21-9a3f-1c2d3e4f5a6b";
const uuidPattern = /^[0-9a-f]{8}-[0-9a-f]{4}-([0-9a-f])[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

describe("derived ids", () => {
  // Shared with every other client of the same data: these literals must never change.
  test.each([
    ["exception of a timed occurrence", exceptionId(seriesId, "2025-03-10T14:00:00Z"), "cc707f5a-94e3-5f97-b394-2701e67c91bd"],
    ["exception of an all-day occurrence", exceptionId(seriesId, "2025-03-10"), "d73b58c5-ff67-5d24-8e80-b827d10ade07"],
    ["next task on a date", nextTaskId(seriesId, "2025-03-10"), "fc8b8095-5909-5662-a6d4-38cb8c649da5"],
    ["a name with non-ASCII text, as UTF-8", exceptionId(seriesId, "Café"), "37ceaaeb-e5bf-5966-8f8e-2a06af0f2684"],
    ["an upper-case series id, named in lower case", exceptionId(seriesId.toUpperCase(), "2025-03-10"), "d73b58c5-ff67-5d24-8e80-b827d10ade07"],
  ])("%s", (_, actual, expected) => {
    expect(actual).toBe(expected);
  });

  test("the same name under the two namespaces gives two different version 5 ids", () => {
    const exception = exceptionId(seriesId, "2025-03-10");
    const next = nextTaskId(seriesId, "2025-03-10");
    expect(exception).not.toBe(next);
    expect(uuidPattern.exec(exception)?.[1]).toBe("5");
    expect(uuidPattern.exec(next)?.[1]).toBe("5");
  });
});

describe("newEntityId", () => {
  test("gives version 7 ids whose text order is their creation order, even within one millisecond", () => {
    const ids = Array.from({ length: 5000 }, () => newEntityId());
    for (const id of ids) expect(uuidPattern.exec(id)?.[1]).toBe("7");
    const sameMillisecond = ids.filter((id, i) => i > 0 && id.slice(0, 13) === ids[i - 1]?.slice(0, 13));
    expect(sameMillisecond.length).toBeGreaterThan(0);
    for (let i = 1; i < ids.length; i += 1) expect(ids[i]! > ids[i - 1]!).toBe(true);
  });

  test("starts with the creation time in Unix milliseconds", () => {
    const before = Date.now();
    const id = newEntityId();
    const after = Date.now();
    const millis = parseInt(id.replace(/-/g, "").slice(0, 12), 16);
    expect(millis).toBeGreaterThanOrEqual(before);
    expect(millis).toBeLessThanOrEqual(after);
  });
});
