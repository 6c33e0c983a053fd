import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createShortcutHandler, goPrefixMs, type ShortcutKeyEvent } from "./globalShortcuts";
import { keyOf } from "./keyboard";

type Press = Partial<ShortcutKeyEvent> & { key: string };

function setup() {
  const actions = {
    navigate: vi.fn(),
    openPalette: vi.fn(),
    openQuickAdd: vi.fn(),
    clearSelection: vi.fn(),
    today: () => "2026-03-30",
  };
  const handler = createShortcutHandler(actions);
  const press = ({ key, ...rest }: Press) => {
    const event = {
      key,
      code: /^[a-z]$/i.test(key) ? `Key${key.toUpperCase()}` : "",
      isComposing: false,
      keyCode: 0,
      metaKey: false,
      ctrlKey: false,
      altKey: false,
      target: null,
      preventDefault: vi.fn(),
      ...rest,
    };
    handler.onKeyDown(event);
    return event;
  };
  return { actions, press, handler };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("keyOf", () => {
  it.each([
    { key: "G", code: "KeyG", expected: "g" },
    { key: "ㅎ", code: "KeyG", expected: "g" },
    { key: "п", code: "KeyG", expected: "g" },
    { key: "Escape", code: "Escape", expected: "Escape" },
    { key: "/", code: "Slash", expected: "/" },
    { key: "1", code: "Digit1", expected: "1" },
  ])("$key on $code reads as $expected", ({ key, code, expected }) => {
    expect(keyOf({ key, code })).toBe(expected);
  });
});

describe("global shortcuts", () => {
  it.each([
    { second: "t", to: "/today" },
    { second: "u", to: "/upcoming" },
    { second: "c", to: "/calendar/week/2026-03-30" },
    { second: "k", to: "/tasks" },
    { second: "n", to: "/notes" },
    { second: "T", to: "/today" },
  ])("g then $second goes to $to", ({ second, to }) => {
    const { actions, press } = setup();
    press({ key: "G" });
    press({ key: second });
    expect(actions.navigate).toHaveBeenCalledWith(to);
    expect(actions.openQuickAdd).not.toHaveBeenCalled();
  });

  it("follows the physical key under a non-Latin layout", () => {
    const { actions, press } = setup();
    press({ key: "ㅎ", code: "KeyG" });
    press({ key: "ㅅ", code: "KeyT" });
    expect(actions.navigate).toHaveBeenCalledWith("/today");
  });

  it("drops the prefix after its time and after a key that goes nowhere", () => {
    const { actions, press } = setup();
    press({ key: "g" });
    vi.advanceTimersByTime(goPrefixMs + 1);
    press({ key: "t" });
    press({ key: "g" });
    press({ key: "x" });
    press({ key: "t" });
    expect(actions.navigate).not.toHaveBeenCalled();
    press({ key: "g" });
    vi.advanceTimersByTime(goPrefixMs - 1);
    press({ key: "t" });
    expect(actions.navigate).toHaveBeenCalledTimes(1);
  });

  it("c after a spent prefix opens quick add; c as the prefix's second key does not", () => {
    const { actions, press } = setup();
    press({ key: "g" });
    press({ key: "c" });
    expect(actions.openQuickAdd).not.toHaveBeenCalled();
    const event = press({ key: "c" });
    expect(actions.openQuickAdd).toHaveBeenCalledTimes(1);
    expect(event.preventDefault).toHaveBeenCalled();
  });

  it.each([
    { name: "Control+K", press: { key: "k", ctrlKey: true }, palette: 1, clear: 0 },
    { name: "Command+K under another layout", press: { key: "л", code: "KeyK", metaKey: true }, palette: 1, clear: 0 },
    { name: "Escape", press: { key: "Escape" }, palette: 0, clear: 1 },
    { name: "Escape a dialog already took", press: { key: "Escape", defaultPrevented: true }, palette: 0, clear: 0 },
    { name: "composing Escape", press: { key: "Escape", isComposing: true }, palette: 0, clear: 0 },
    { name: "composing Control+K", press: { key: "k", ctrlKey: true, isComposing: true }, palette: 0, clear: 0 },
    { name: "key code 229", press: { key: "Process", keyCode: 229 }, palette: 0, clear: 0 },
  ] as { name: string; press: Press; palette: number; clear: number }[])("$name", ({ press: keys, palette, clear }) => {
    const { actions, press } = setup();
    press(keys);
    expect(actions.openPalette).toHaveBeenCalledTimes(palette);
    expect(actions.clearSelection).toHaveBeenCalledTimes(clear);
  });

  it.each([
    { name: "Control", modifier: { ctrlKey: true } },
    { name: "Command", modifier: { metaKey: true } },
    { name: "Option", modifier: { altKey: true } },
  ])("ignores letters with $name held", ({ modifier }) => {
    const { actions, press } = setup();
    press({ key: "g", ...modifier });
    press({ key: "t" });
    press({ key: "c", ...modifier });
    expect(actions.navigate).not.toHaveBeenCalled();
    expect(actions.openQuickAdd).not.toHaveBeenCalled();
  });

  it("stop clears a pending prefix", () => {
    const { actions, press, handler } = setup();
    press({ key: "g" });
    handler.stop();
    press({ key: "t" });
    expect(actions.navigate).not.toHaveBeenCalled();
  });
});
