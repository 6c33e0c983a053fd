import { describe, expect, it, vi } from "vitest";
import { createStore } from "./store";
import { setPaletteOpen, setQuickAddOpen, uiStore } from "./uiState";

describe("createStore", () => {
  it("merges a partial value into a new object and notifies in subscription order, even without a change", () => {
    const store = createStore({ a: 1, b: "x" });
    const before = store.get();
    const calls: string[] = [];
    const first = () => calls.push("first");
    store.subscribe(first);
    const stopSecond = store.subscribe(() => calls.push("second"));
    store.set({ a: 2 });
    expect(store.get()).toEqual({ a: 2, b: "x" });
    expect(store.get()).not.toBe(before);
    expect(before).toEqual({ a: 1, b: "x" });
    store.set({});
    expect(calls).toEqual(["first", "second", "first", "second"]);
    stopSecond();
    store.set({ b: "y" });
    expect(calls.slice(4)).toEqual(["first"]);
  });

  it("lets a subscriber unsubscribe another during notification without skipping the rest", () => {
    const store = createStore({ n: 0 });
    const late = vi.fn();
    let stopLate = (): void => undefined;
    store.subscribe(() => stopLate());
    stopLate = store.subscribe(late);
    store.set({ n: 1 });
    expect(late).toHaveBeenCalledTimes(1);
    store.set({ n: 2 });
    expect(late).toHaveBeenCalledTimes(1);
  });
});

describe("UI state", () => {
  it("never has the palette and the quick-add dialog open together", () => {
    setPaletteOpen(true);
    expect(uiStore.get()).toMatchObject({ isPaletteOpen: true, isQuickAddOpen: false });
    setQuickAddOpen(true);
    expect(uiStore.get()).toMatchObject({ isPaletteOpen: false, isQuickAddOpen: true });
    setPaletteOpen(false);
    expect(uiStore.get()).toMatchObject({ isPaletteOpen: false, isQuickAddOpen: false });
  });
});
