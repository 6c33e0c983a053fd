import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { dismissToast, runToastAction, showToast, toastStore } from "./toasts";

const messages = () => toastStore.get().toasts.map((toast) => toast.message);

beforeEach(() => {
  vi.useFakeTimers();
  toastStore.set({ toasts: [] });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("toasts", () => {
  it("go 5000 ms after they came, in the order they came", () => {
    showToast({ message: "first" });
    vi.advanceTimersByTime(1000);
    showToast({ message: "second" });
    expect(messages()).toEqual(["first", "second"]);
    vi.advanceTimersByTime(3999);
    expect(messages()).toEqual(["first", "second"]);
    vi.advanceTimersByTime(1);
    expect(messages()).toEqual(["second"]);
    vi.advanceTimersByTime(1000);
    expect(messages()).toEqual([]);
  });

  it("run the action and go at once; the later timer finds nothing and removes nothing else", () => {
    const onAction = vi.fn();
    showToast({ message: "Task deleted", actionLabel: "Undo", onAction });
    vi.advanceTimersByTime(4000);
    showToast({ message: "other" });
    const [withAction] = toastStore.get().toasts;
    runToastAction(withAction!);
    expect(onAction).toHaveBeenCalledTimes(1);
    expect(messages()).toEqual(["other"]);
    const notify = vi.fn();
    toastStore.subscribe(notify);
    vi.advanceTimersByTime(1000);
    expect(messages()).toEqual(["other"]);
    expect(notify).not.toHaveBeenCalled();
  });

  it("give each toast its own id, and dismissing an unknown id changes nothing", () => {
    const a = showToast({ message: "a" });
    const b = showToast({ message: "b" });
    expect(a).not.toBe(b);
    dismissToast("missing");
    expect(messages()).toEqual(["a", "b"]);
    dismissToast(a);
    expect(messages()).toEqual(["b"]);
  });
});
