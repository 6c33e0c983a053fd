// Moving and resizing blocks. Everything about a drag in progress lives in refs, so re-renders from the clock or
// from live reloads never break it; only the previews are state.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import type { TimeRange } from "../recurrence/expand";
import { dropColumnFinder } from "./dropColumns";
import { dayShiftMs, dragThresholdPx, movedRange, resizedRange, snappedTravelMinutes } from "./gridGeometry";
import type { TimelineItem } from "../tasks/dayView";

export type DragMode = "move" | "resize";

export type ChangeHandler = (item: TimelineItem, range: TimeRange) => Promise<boolean>;

export type StartDrag = (event: ReactPointerEvent, item: TimelineItem, mode: DragMode, originDate: string, shownRange: TimeRange) => void;

interface Preview extends TimeRange {
  /** Which drag set it, so a late answer of an earlier drag cannot remove a later one's preview. */
  dragId: number;
}

interface DragSession {
  item: TimelineItem;
  mode: DragMode;
  originDate: string;
  pointerId: number;
  startX: number;
  startY: number;
  original: TimeRange;
  current: TimeRange | undefined;
  /** The items list the preview was last set on. */
  previewOf: readonly TimelineItem[] | undefined;
  dragId: number;
  /** The date of the grid's day column under a point, if any. */
  dropDateAt(x: number, y: number): string | undefined;
}

const noPreviews: ReadonlyMap<string, Preview> = new Map();

function isSameRange(a: TimeRange, b: TimeRange): boolean {
  return a.start === b.start && a.end === b.end;
}

export function useGridDrag({
  items,
  timeZone,
  onOpen,
  onChange,
}: {
  items: readonly TimelineItem[];
  timeZone: string;
  onOpen(item: TimelineItem): void;
  onChange: ChangeHandler;
}): {
  previews: ReadonlyMap<string, TimeRange>;
  startDrag: StartDrag;
} {
  // Previews belong to the items list they were made on: any new list drops them all at once.
  const [previewState, setPreviewState] = useState<{ items: readonly TimelineItem[]; map: ReadonlyMap<string, Preview> }>({
    items,
    map: noPreviews,
  });
  const previews = previewState.items === items ? previewState.map : noPreviews;

  const latest = useRef({ items, timeZone, onOpen, onChange });
  useLayoutEffect(() => {
    latest.current = { items, timeZone, onOpen, onChange };
  });
  const session = useRef<DragSession | undefined>(undefined);
  const nextDragId = useRef(1);
  const stopListening = useRef<() => void>(() => {});

  const updatePreviews = useCallback((change: (map: Map<string, Preview>) => void): void => {
    setPreviewState((previous) => {
      const currentItems = latest.current.items;
      const map = new Map(previous.items === currentItems ? previous.map : noPreviews);
      change(map);
      return { items: currentItems, map };
    });
  }, []);

  const removePreview = useCallback(
    (key: string, dragId: number): void =>
      updatePreviews((map) => {
        if (map.get(key)?.dragId === dragId) map.delete(key);
      }),
    [updatePreviews],
  );

  const finish = useCallback(
    (drag: DragSession): void => {
      const { onOpen: open, onChange: change } = latest.current;
      if (drag.current === undefined) {
        open(drag.item);
        return;
      }
      if (isSameRange(drag.current, drag.original)) {
        removePreview(drag.item.key, drag.dragId);
        return;
      }
      const range = drag.current;
      // A failed save counts as not taken: the block goes back to its stored place.
      Promise.resolve()
        .then(() => change(drag.item, range))
        .then(
          (isTaken) => {
            if (!isTaken) removePreview(drag.item.key, drag.dragId);
          },
          () => removePreview(drag.item.key, drag.dragId),
        );
    },
    [removePreview],
  );

  const onPointerMove = useCallback(
    (event: PointerEvent): void => {
      const drag = session.current;
      if (drag === undefined || event.pointerId !== drag.pointerId) return;
      const travelX = event.clientX - drag.startX;
      const travelY = event.clientY - drag.startY;
      if (drag.current === undefined && Math.hypot(travelX, travelY) < dragThresholdPx) return;
      const change = snappedTravelMinutes(travelY);
      let range: TimeRange;
      if (drag.mode === "resize") {
        range = resizedRange(drag.original, change);
      } else {
        const targetDate = drag.dropDateAt(event.clientX, event.clientY) ?? drag.originDate;
        range = movedRange(drag.original, dayShiftMs(drag.originDate, targetDate, latest.current.timeZone), change);
      }
      // Most moves stay within one snap step: the grid need not render again for them, unless a new items list
      // has dropped the preview since.
      const isShown = drag.current !== undefined && isSameRange(drag.current, range) && drag.previewOf === latest.current.items;
      drag.current = range;
      if (isShown) return;
      drag.previewOf = latest.current.items;
      const dragId = drag.dragId;
      updatePreviews((map) => map.set(drag.item.key, { ...range, dragId }));
    },
    [updatePreviews],
  );

  const onPointerEnd = useCallback(
    (event: PointerEvent): void => {
      const drag = session.current;
      if (drag === undefined || event.pointerId !== drag.pointerId) return;
      stopListening.current();
      session.current = undefined;
      finish(drag);
    },
    [finish],
  );

  useEffect(() => () => stopListening.current(), []);

  const startDrag = useCallback(
    (event: ReactPointerEvent, item: TimelineItem, mode: DragMode, originDate: string, shownRange: TimeRange): void => {
      if (event.button !== 0 || !event.isPrimary) return;
      // The column under the block must never see this press, or it would start a new event.
      event.stopPropagation();
      // The checkbox inside a task block only toggles.
      if (event.target instanceof Element && event.target.closest('[role="checkbox"]') !== null) return;
      if (session.current !== undefined) return;
      const grid = event.target instanceof Element ? event.target.closest("[data-drop-date]")?.parentElement : undefined;
      session.current = {
        item,
        mode,
        originDate,
        pointerId: event.pointerId,
        startX: event.clientX,
        startY: event.clientY,
        // A block whose earlier move is still being saved starts from where it is shown.
        original: { start: shownRange.start, end: shownRange.end },
        current: undefined,
        previewOf: undefined,
        dragId: nextDragId.current++,
        dropDateAt: grid == null ? () => undefined : dropColumnFinder(grid),
      };
      // Listening on the window keeps the drag alive when the block re-renders in another column.
      window.addEventListener("pointermove", onPointerMove);
      window.addEventListener("pointerup", onPointerEnd);
      window.addEventListener("pointercancel", onPointerEnd);
      stopListening.current = () => {
        window.removeEventListener("pointermove", onPointerMove);
        window.removeEventListener("pointerup", onPointerEnd);
        window.removeEventListener("pointercancel", onPointerEnd);
        stopListening.current = () => {};
      };
    },
    [onPointerMove, onPointerEnd],
  );

  return { previews, startDrag };
}
