import { Repeat } from "lucide-react";
import type { CSSProperties, KeyboardEvent, PointerEvent } from "react";
import type { Task } from "../database/entities";
import type { TimeRange } from "../recurrence/expand";
import { formatTimeRange } from "../recurrence/englishDates";
import { Checkbox, Icon } from "../ui/controls";
import { isEnterKey } from "../ui/keyboard";
import type { BlockPlacement } from "./gridGeometry";
import type { TimelineItem } from "./timelineItem";
import type { DragMode } from "./useGridDrag";

export function GridBlock({
  item,
  shownRange,
  placement,
  showsTime,
  isDragging,
  timeZone,
  onPressStart,
  onOpen,
  onToggleTask,
}: {
  item: TimelineItem;
  shownRange: TimeRange;
  placement: BlockPlacement;
  showsTime: boolean;
  isDragging: boolean;
  timeZone: string;
  onPressStart(event: PointerEvent, mode: DragMode): void;
  onOpen(item: TimelineItem): void;
  onToggleTask(task: Task): void;
}) {
  const className = [
    "grid-block",
    `grid-block-${item.kind}`,
    item.isDone && "grid-block-done",
    isDragging && "grid-block-dragging",
  ]
    .filter(Boolean)
    .join(" ");
  const style = { ...placement, "--item-color": item.color } as CSSProperties;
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
}
