import { afterEach, describe, expect, it, vi } from "vitest";
import type { Task } from "../database/entities";
import { dragGhostStore, findDropTarget, followTaskDrag, type Drop } from "./taskDrag";

const task: Task = { id: "t1", title: "Call the plumber", repeatFrom: "due", sortKey: "1", reminders: [], createdAt: 1, updatedAt: 1, source: "local" };

function pointer(type: string, clientX: number, clientY: number): Event {
  return Object.assign(new Event(type), { clientX, clientY });
}

const unsubscribers: (() => void)[] = [];

/** A press at (100, 100) followed on a window stand-in, dropping anywhere on one 2025-01-07 column. */
function press() {
  const target = new EventTarget();
  const onDrop = vi.fn<(task: Task, drop: Drop) => void>();
  const ghosts: (string | undefined)[] = [];
  unsubscribers.push(dragGhostStore.subscribe(() => ghosts.push(dragGhostStore.get().title)));
  followTaskDrag({
    task,
    start: { clientX: 100, clientY: 100 },
    target,
    onDrop,
    findTarget: (x, y) => (x > 500 ? { date: "2025-01-07", offsetY: y } : undefined),
  });
  const send = (type: string, x: number, y: number) => target.dispatchEvent(pointer(type, x, y));
  return { send, onDrop, ghosts };
}

afterEach(() => {
  for (const unsubscribe of unsubscribers.splice(0)) unsubscribe();
  dragGhostStore.set({ title: undefined, x: 0, y: 0 });
});

describe("following a task drag", () => {
  it("leaves a press that moves under 5 px a click", () => {
    const { send, onDrop, ghosts } = press();
    send("pointermove", 103, 103.9);
    send("pointerup", 600, 100);
    expect(ghosts.filter((title) => title !== undefined)).toEqual([]);
    expect(onDrop).not.toHaveBeenCalled();
  });

  it("shows the ghost from 5 px on, keeps it back near the start, and drops where it is released", () => {
    const { send, onDrop } = press();
    send("pointermove", 103, 104);
    expect(dragGhostStore.get()).toEqual({ title: "Call the plumber", x: 103, y: 104 });
    send("pointermove", 101, 101);
    expect(dragGhostStore.get().title).toBe("Call the plumber");
    send("pointerup", 600, 566);
    expect(onDrop).toHaveBeenCalledWith(task, { date: "2025-01-07", offsetY: 566 });
    expect(dragGhostStore.get()).toEqual({ title: undefined, x: 101, y: 101 });
  });

  it.each(["pointerup", "pointercancel"])("ends on %s and listens no more", (type) => {
    const { send, onDrop } = press();
    send("pointermove", 300, 100);
    send(type, 300, 100);
    expect(onDrop).not.toHaveBeenCalled();
    expect(dragGhostStore.get().title).toBeUndefined();
    send("pointermove", 400, 100);
    send("pointerup", 600, 100);
    expect(dragGhostStore.get().title).toBeUndefined();
    expect(onDrop).not.toHaveBeenCalled();
  });

  it("treats a cancel over a column as a drop", () => {
    const { send, onDrop } = press();
    send("pointermove", 600, 100);
    send("pointercancel", 600, 120);
    expect(onDrop).toHaveBeenCalledWith(task, { date: "2025-01-07", offsetY: 120 });
  });
});

describe("findDropTarget", () => {
  function element(attributes: Record<string, string>, top: number): Element {
    return {
      getAttribute: (name: string) => attributes[name] ?? null,
      getBoundingClientRect: () => ({ top }) as DOMRect,
    } as unknown as Element;
  }

  it("takes the topmost element that marks a date, measuring from its top", () => {
    const stack = [element({ class: "grid-block" }, 300), element({ "data-drop-date": "2025-01-07" }, -200), element({ "data-drop-date": "2025-01-08" }, 0)];
    expect(findDropTarget(10, 366, { elementsFromPoint: () => stack })).toEqual({ date: "2025-01-07", offsetY: 566 });
  });

  it("finds nothing outside the columns, and ignores a mark that is not a date", () => {
    expect(findDropTarget(10, 10, { elementsFromPoint: () => [element({}, 0)] })).toBeUndefined();
    expect(findDropTarget(10, 10, { elementsFromPoint: () => [element({ "data-drop-date": "soon" }, 0)] })).toBeUndefined();
  });
});
