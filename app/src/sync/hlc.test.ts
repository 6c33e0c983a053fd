import { describe, expect, it } from "vitest";
import { compareHlc, formatHlc, isHlc, makeHlc, mergeHlc, parseHlc, requireHlc, tickHlc } from "./hlc";
import { readClock, writeClock } from "./rowClock";

const device = "6f1c2a9e-1b7d-4c3a-9e55-0d2f4b8a7c61";
const T = 1_700_000_000_000; // 018bcfe56800

describe("Hlc text", () => {
  it.each([
    [{ wall: 0, counter: 0, deviceId: "d" }, "000000000000-0000-d"],
    [{ wall: T, counter: 10, deviceId: device }, `018bcfe56800-000a-${device}`],
    [{ wall: 0xffffffffffff, counter: 0xffff, deviceId: "z" }, "ffffffffffff-ffff-z"],
  ])("formats %o as %s and parses it back", (parts, text) => {
    expect(formatHlc(parts)).toBe(text);
    expect(parseHlc(text)).toEqual(parts);
  });

  it.each([
    ["empty device id", "018bcfe56800-000a-"],
    ["upper-case hex", "018BCFE56800-000a-d"],
    ["13-digit wall", "0018bcfe56800-000a-d"],
    ["3-digit counter", "018bcfe56800-00a-d"],
    ["line break in the device id", "018bcfe56800-000a-d\ne"],
    ["no device part", "018bcfe56800-000a"],
  ])("rejects %s", (_name, text) => {
    expect(parseHlc(text)).toBeUndefined();
    expect(isHlc(text)).toBe(false);
    expect(() => requireHlc(text)).toThrow(`invalid hlc ${text}`);
  });

  it.each([
    { wall: 0x1000000000000, counter: 0, deviceId: "d" },
    { wall: 1, counter: 0x10000, deviceId: "d" },
    { wall: -1, counter: 0, deviceId: "d" },
    { wall: 1.5, counter: 0, deviceId: "d" },
    { wall: 1, counter: 0, deviceId: "" },
  ])("never formats an out-of-range clock %o", (parts) => {
    expect(() => formatHlc(parts)).toThrow(/^invalid hlc /);
  });

  it("orders by wall, then counter, then device id, as plain text", () => {
    const sorted = [
      "018bcfe56801-0000-a",
      "018bcfe56800-0001-a",
      "018bcfe56800-0000-b",
      "018bcfe56800-0000-a",
      "018bcfe56800-000a-a",
    ].sort(compareHlc);
    expect(sorted).toEqual([
      "018bcfe56800-0000-a",
      "018bcfe56800-0000-b",
      "018bcfe56800-0001-a",
      "018bcfe56800-000a-a",
      "018bcfe56801-0000-a",
    ]);
    expect(compareHlc("018bcfe56800-0000-a", "018bcfe56800-0000-a")).toBe(0);
  });

  it("carries a counter past ffff into the wall", () => {
    expect(makeHlc(T, 0x10000, "d")).toBe("018bcfe56801-0000-d");
    expect(makeHlc(0xffffffffffff, 0x10000, "d")).toBeUndefined();
  });
});

describe("tick and merge", () => {
  const at = (wall: number, counter: number, deviceId = device) => formatHlc({ wall, counter, deviceId });

  it.each([
    ["first clock of the device", undefined, T, at(T, 0)],
    ["local time ahead", at(T - 5, 7), T, at(T, 0)],
    ["same millisecond", at(T, 0), T, at(T, 1)],
    ["local time behind the last wall", at(T + 9, 3), T, at(T + 9, 4)],
    ["counter at ffff", at(T, 0xffff), T, at(T + 1, 0)],
    ["last clock merged from another device", at(T, 2, "peer"), T, at(T, 3)],
  ])("tick: %s", (_name, last, now, expected) => {
    expect(tickHlc({ last, now, deviceId: device })).toBe(expected);
  });

  it.each([
    ["remote ahead of both", at(T, 4), at(T + 50, 7, "peer"), T + 10, at(T + 50, 8)],
    ["local time ahead of both", at(T, 4), at(T - 1, 9, "peer"), T + 10, at(T + 10, 0)],
    ["equal walls take the greater counter", at(T, 4), at(T, 9, "peer"), T - 3, at(T, 10)],
    ["local counter greater", at(T, 12), at(T, 9, "peer"), T, at(T, 13)],
    ["no local clock", undefined, at(T, 9, "peer"), T - 3, at(T, 10)],
  ])("merge: %s", (_name, local, remote, now, expected) => {
    const merged = mergeHlc({ local, remote, now, deviceId: device });
    expect(merged).toBe(expected);
    expect(compareHlc(merged, remote)).toBe(1);
  });

  it("a malformed clock throws with its text", () => {
    expect(() => tickHlc({ last: "garbage", now: T, deviceId: device })).toThrow("invalid hlc garbage");
    expect(() => mergeHlc({ local: "018BCFE56800-0000-x", remote: at(T, 0), now: T, deviceId: device })).toThrow(
      "invalid hlc 018BCFE56800-0000-x",
    );
  });

  // A peer may send any valid clock, the greatest one included; the device must go on issuing
  // clocks of the one form and must not fail its later writes.
  it.each([
    ["greatest clock, with a local clock", at(T, 3), "ffffffffffff-ffff-peer", at(T, 3)],
    ["greatest clock, no local clock", undefined, "ffffffffffff-ffff-peer", at(T, 0)],
    ["one step below the greatest", at(T, 3), "ffffffffffff-fffe-peer", at(0xffffffffffff, 0xffff)],
  ])("merge at the top of the range: %s", (_name, local, remote, expected) => {
    const merged = mergeHlc({ local, remote, now: T, deviceId: device });
    expect(merged).toBe(expected);
    expect(isHlc(merged)).toBe(true);
    let clock = merged;
    for (let tick = 0; tick < 3; tick += 1) {
      clock = tickHlc({ last: clock, now: T, deviceId: device });
      expect(isHlc(clock)).toBe(true);
    }
  });

  it("a tick at the very top starts again from the local time", () => {
    const top = at(0xffffffffffff, 0xffff);
    expect(tickHlc({ last: top, now: T, deviceId: device })).toBe(at(T, 0));
    expect(tickHlc({ last: at(T, 0), now: T, deviceId: device })).toBe(at(T, 1));
  });
});

describe("row clocks", () => {
  it("writes entries sorted by column name, compact", () => {
    expect(
      writeClock(
        new Map([
          ["title", "x"],
          ["area_id", "y"],
          ["due_at", "z"],
        ]),
      ),
    ).toBe('{"area_id":"y","due_at":"z","title":"x"}');
    expect(writeClock(new Map())).toBe("{}");
  });

  it.each([
    ["a number", "5"],
    ["null", "null"],
    ["text", '"title"'],
    ["a list", '["a"]'],
  ])("reads JSON that is %s as an empty clock", (_name, text) => {
    expect(readClock({ clock: text }).size).toBe(0);
  });

  it("drops entries that are not text, keeps odd names as plain entries, and throws on text that is not JSON", () => {
    const clock = readClock({ clock: '{"title":"x","pinned":3,"__proto__":"y","due_at":null}' });
    expect(writeClock(clock)).toBe('{"__proto__":"y","title":"x"}');
    expect(readClock({ clock: 42 }).size).toBe(0);
    expect(() => readClock({ clock: "{not json" })).toThrow();
  });
});
