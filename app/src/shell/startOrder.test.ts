// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { announceWhenDrawn, longestWaitMs, waitForTurn } from "./startOrder";

const setHidden = (hidden: boolean): void => {
  Object.defineProperty(document, "hidden", { configurable: true, get: () => hidden });
};

/** Whether the promise has settled by the time the queued tasks and microtasks ran. */
async function hasSettled(promise: Promise<void>, afterMs = 0): Promise<boolean> {
  let settled = false;
  void promise.then(() => (settled = true));
  await new Promise((resolve) => setTimeout(resolve, afterMs));
  return settled;
}

describe("a page waiting for its turn", () => {
  afterEach(() => {
    vi.useRealTimers();
    setHidden(false);
    document.documentElement.removeAttribute("data-theme");
  });

  it("starts once another page has changed and then stayed unchanged for a moment", async () => {
    setHidden(true);
    const turn = waitForTurn();
    const page = document.createElement("div");
    document.body.append(page);
    announceWhenDrawn(page);
    // Nothing drawn yet (the theme set on the document is not the page): a page still opening its
    // database has not drawn itself.
    document.documentElement.setAttribute("data-theme", "dark");
    expect(await hasSettled(turn, 250)).toBe(false);
    page.append(document.createElement("p"));
    expect(await hasSettled(turn, 20)).toBe(false);
    page.append(document.createElement("p"));
    // Well within the longest wait, so only the announcement can have started it.
    const started = await Promise.race([turn.then(() => true), new Promise<boolean>((resolve) => setTimeout(resolve, 2000, false))]);
    expect(started).toBe(true);
  });

  it("starts when it is shown, or at once when it is not hidden", async () => {
    setHidden(true);
    const turn = waitForTurn();
    expect(await hasSettled(turn)).toBe(false);
    setHidden(false);
    document.dispatchEvent(new Event("visibilitychange"));
    expect(await hasSettled(turn)).toBe(true);
    expect(await hasSettled(waitForTurn())).toBe(true);
  });

  it("starts after the longest wait when no page announces itself", async () => {
    vi.useFakeTimers();
    setHidden(true);
    let started = false;
    void waitForTurn().then(() => (started = true));
    await vi.advanceTimersByTimeAsync(longestWaitMs - 1);
    expect(started).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(started).toBe(true);
  });
});
