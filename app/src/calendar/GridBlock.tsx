import { Repeat } from "lucide-react";
import { memo, type KeyboardEvent, type PointerEvent } from "react";
import type { Task } from "../database/entities";
import type { TimeRange } from "../recurrence/expand";
import { formatTimeRange } from "../recurrence/englishDates";
import { Checkbox, Icon } from "../ui/controls";
import { isEnterKey } from "../ui/keyboard";
import { blockPlacement, showsTimeLine } from "./gridGeometry";
import { itemColorStyle } from "../rows/pageFurniture";
import type { TimelineItem } from "../tasks/dayView";
import type { DragMode, StartDrag } from "./useGridDrag";

/** One block; its props are plain values and stable callbacks, so a drag re-renders only the blocks it moves. */
export const GridBlock = memo(function GridBlock({
  item,
  shownRange,
  top,
  height,
  column,
  columns,
  isDragging,
  timeZone,
  date,
  startDrag,
  onOpen,
  onToggleTask,
}: {
  item: TimelineItem;
  shownRange: TimeRange;
  /** The box in the day, in px. */
  top: number;
  height: number;
  column: number;
  columns: number;
  isDragging: boolean;
  timeZone: string;
  /** The column's date, where a drag from here begins. */
  date: string;
  startDrag: StartDrag;
  onOpen(item: TimelineItem): void;
  onToggleTask(task: Task): void;
}) {
  const box = { top, height };
  const placement = blockPlacement(box, { column, columns });
  const showsTime = showsTimeLine(box);
  const onPressStart = (event: PointerEvent, mode: DragMode): void => startDrag(event, item, mode, date, shownRange);
  const className = [
    "grid-block",
    `grid-block-${item.kind}`,
    item.isDone && "grid-block-done",
    isDragging && "grid-block-dragging",
  ]
    .filter(Boolean)
    .join(" ");
  const style = { ...placement, ...itemColorStyle(item.color) };
  const openOnEnter = (event: KeyboardEvent): void => {
    if (event.target === event.currentTarget && isEnterKey(event.nativeEvent)) onOpen(item);
  };
  const { task } = item;
  return (
    <div
      className={className}
      style={style}
      tabIndex={0}
      data-item-key={item.key}
      onPointerDown={(event) => onPressStart(event, "move")}
      onKeyDown={openOnEnter}
    >
      <div className="grid-block-head">
        {task !== undefined && (
          <Checkbox checked={item.isDone} label={`Complete ${item.title}`} onChange={() => onToggleTask(task)} />
        )}
        <span className="grid-block-title">{item.title}</span>
        {item.isRecurring && <Icon icon={Repeat} size={12} />}
      </div>
      {showsTime && <div className="grid-block-time">{formatTimeRange(shownRange.start, shownRange.end, timeZone)}</div>}
      <div
        className="grid-block-handle"
        onPointerDown={(event) => {
          // The block's own handler would start a move.
          event.stopPropagation();
          onPressStart(event, "resize");
        }}
      />
    </div>
  );
});
