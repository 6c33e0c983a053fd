import { memo } from "react";
import type { Task } from "../database/entities";
import type { TimeRange } from "../recurrence/expand";
import { formatTimeRange } from "../recurrence/englishDates";
import { Checkbox } from "../ui/controls";
import { blockPlacement, showsTimeLine } from "./gridGeometry";
import { itemColorStyle } from "../rows/pageFurniture";
import type { TimelineItem } from "../tasks/dayView";

interface GridBlockProps {
  item: TimelineItem;
  shownRange: TimeRange;
  /** The box in the day, in px. */
  top: number;
  height: number;
  column: number;
  columns: number;
  isDragging: boolean;
  timeZone: string;
  onToggleTask(task: Task): void;
}

/** What a block shows of its item: a reload hands over new objects for unchanged rows, and they need no render. */
function looksTheSame(a: TimelineItem, b: TimelineItem): boolean {
  return (
    a === b ||
    (a.key === b.key &&
      a.kind === b.kind &&
      a.title === b.title &&
      a.color === b.color &&
      a.isRecurring === b.isRecurring &&
      a.isDone === b.isDone &&
      a.task === b.task)
  );
}

function isSameBlock(a: GridBlockProps, b: GridBlockProps): boolean {
  return (
    a.top === b.top &&
    a.height === b.height &&
    a.column === b.column &&
    a.columns === b.columns &&
    a.isDragging === b.isDragging &&
    a.timeZone === b.timeZone &&
    a.onToggleTask === b.onToggleTask &&
    a.shownRange.start === b.shownRange.start &&
    a.shownRange.end === b.shownRange.end &&
    looksTheSame(a.item, b.item)
  );
}

/**
 * One block. A week can draw thousands, so each is as few elements as it can be: the repeat mark is drawn by the
 * style sheet, the resize strip is only a place (see `resizeStripUnder`), and presses and keys are handled by the day
 * column for all its blocks (see `blockPress`).
 */
export const GridBlock = memo(function GridBlock({
  item,
  shownRange,
  top,
  height,
  column,
  columns,
  isDragging,
  timeZone,
  onToggleTask,
}: GridBlockProps) {
  const box = { top, height };
  const placement = blockPlacement(box, { column, columns });
  let className = `grid-block grid-block-${item.kind}`;
  if (item.isRecurring) className += " grid-block-recurring";
  if (item.isDone) className += " grid-block-done";
  if (isDragging) className += " grid-block-dragging";
  const { task } = item;
  const title = <span className="grid-block-title">{item.title}</span>;
  return (
    <div className={className} style={{ ...placement, ...itemColorStyle(item.color) }} tabIndex={0} data-item-key={item.key}>
      {task === undefined ? (
        title
      ) : (
        <div className="grid-block-head">
          <Checkbox checked={item.isDone} label={`Complete ${item.title}`} onChange={() => onToggleTask(task)} />
          {title}
        </div>
      )}
      {showsTimeLine(box) && <div className="grid-block-time">{formatTimeRange(shownRange.start, shownRange.end, timeZone)}</div>}
    </div>
  );
}, isSameBlock);

/** The height of the strip along a block's bottom edge that resizes it rather than moving it. */
export const resizeHandlePx = 6;

function blockAt(target: EventTarget | null, column: Element): HTMLElement | undefined {
  if (!(target instanceof Element)) return undefined;
  const block = target.closest<HTMLElement>(".grid-block");
  return block !== null && block.dataset.itemKey !== undefined && column.contains(block) ? block : undefined;
}

function isOnResizeStrip(block: Element, clientY: number): boolean {
  return clientY >= block.getBoundingClientRect().bottom - resizeHandlePx;
}

/** The block a press or key in a day column landed on, and what a press there starts. */
export function blockPress(target: EventTarget | null, column: Element, clientY: number): { key: string; mode: "move" | "resize" } | undefined {
  const block = blockAt(target, column);
  const key = block?.dataset.itemKey;
  if (block === undefined || key === undefined) return undefined;
  return { key, mode: isOnResizeStrip(block, clientY) ? "resize" : "move" };
}

/** The block whose resize strip the pointer is over, if any. */
export function resizeStripUnder(target: EventTarget | null, column: Element, clientY: number): HTMLElement | undefined {
  const block = blockAt(target, column);
  return block !== undefined && isOnResizeStrip(block, clientY) ? block : undefined;
}
