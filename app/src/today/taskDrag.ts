// Dragging a task row onto a day column of the time grid, with plain pointer events on the window.
// Nothing is prevented or stopped, so a press that never becomes a drag stays an ordinary click.
import { useCallback, type PointerEvent } from "react";
import type { Task } from "../database/entities";
import { isDateText } from "../recurrence/dates";
import { createStore, useStore } from "../ui/store";

/** Straight-line distance a press travels before it is a drag (the grid's own is smaller). */
export const taskDragThresholdPx = 5;

export interface DragGhost {
  /** Present only while a drag is under way. */
  title: string | undefined;
  x: number;
  y: number;
}

export interface Drop {
  date: string;
  /** Pixels below the target's top edge, which stands for 00:00 of its date. */
  offsetY: number;
}

export const dragGhostStore = createStore<DragGhost>({ title: undefined, x: 0, y: 0 });

export function useDragGhost(): DragGhost {
  return useStore(dragGhostStore, (ghost) => ghost);
}

/** The topmost element under the point that marks a day, so an event block drops on its column. */
export function findDropTarget(x: number, y: number, root: Pick<Document, "elementsFromPoint"> = document): Drop | undefined {
  for (const element of root.elementsFromPoint(x, y)) {
    const date = element.getAttribute("data-drop-date");
    if (date !== null && isDateText(date)) return { date, offsetY: y - element.getBoundingClientRect().top };
  }
  return undefined;
}

type PointerPosition = Pick<globalThis.PointerEvent, "clientX" | "clientY">;

/** Follows one press from its start until the pointer is released or the gesture cancelled. */
export function followTaskDrag({
  task,
  start,
  target,
  onDrop,
  findTarget = findDropTarget,
}: {
  task: Task;
  start: PointerPosition;
  target: Pick<EventTarget, "addEventListener" | "removeEventListener">;
  onDrop(task: Task, drop: Drop): void;
  findTarget?: (x: number, y: number) => Drop | undefined;
}): void {
  let isDragging = false;
  const move = (event: Event) => {
    const { clientX: x, clientY: y } = event as unknown as PointerPosition;
    if (!isDragging && Math.hypot(x - start.clientX, y - start.clientY) < taskDragThresholdPx) return;
    isDragging = true;
    dragGhostStore.set({ title: task.title, x, y });
  };
  const end = (event: Event) => {
    target.removeEventListener("pointermove", move);
    target.removeEventListener("pointerup", end);
    target.removeEventListener("pointercancel", end);
    dragGhostStore.set({ title: undefined });
    if (!isDragging) return;
    const { clientX, clientY } = event as unknown as PointerPosition;
    const drop = findTarget(clientX, clientY);
    if (drop !== undefined) onDrop(task, drop);
  };
  target.addEventListener("pointermove", move);
  target.addEventListener("pointerup", end);
  target.addEventListener("pointercancel", end);
}

/** The pointer-down handler for task rows; the same function while `onDrop` is. */
export function useTaskDrag({ onDrop }: { onDrop(task: Task, drop: Drop): void }): (event: PointerEvent<HTMLElement>, task: Task) => void {
  return useCallback(
    (event: PointerEvent<HTMLElement>, task: Task) => {
      if (event.button !== 0) return;
      followTaskDrag({ task, start: event, target: window, onDrop });
    },
    [onDrop],
  );
}
