// One row per task or event occurrence. Rows take the focus, Enter opens them, and they are memoised
// so a long list re-renders only the rows whose data changed.
import { Repeat } from "lucide-react";
import { memo, type KeyboardEvent, type PointerEvent } from "react";
import type { Task } from "../database/entities";
import type { Occurrence } from "../recurrence/expand";
import { formatShortDate, formatTime } from "../recurrence/englishDates";
import { isCompleted, taskDate, unlessMalformed } from "../tasks/dayView";
import { Checkbox, Icon } from "../ui/controls";
import { isEnterKey } from "../ui/keyboard";
import { itemColorStyle } from "./pageFurniture";
import "./rows.css";

/** The style sheet's task row height (--row-task); long lists place rows by it. */
export const taskRowHeight = 36;

function openOnEnter(open: () => void) {
  return (event: KeyboardEvent<HTMLElement>): void => {
    // Enter on the checkbox inside belongs to the checkbox.
    if (event.target !== event.currentTarget || !isEnterKey(event.nativeEvent)) return;
    event.preventDefault();
    open();
  };
}

/** The row's date in the page zone and a due time in the due's own zone, joined by a blank. */
export function taskRowMeta({
  task,
  timeZone,
  today,
  shouldShowDate,
}: {
  task: Task;
  timeZone: string;
  today: string;
  shouldShowDate: boolean;
}): { text: string; isOverdue: boolean } {
  const date = taskDate(task, timeZone);
  const due = task.due;
  const dueTime = due?.kind === "time" ? (unlessMalformed(() => formatTime(due.at, due.timeZone)) ?? "") : "";
  const shownDate = shouldShowDate && date !== undefined ? formatShortDate(date) : "";
  return {
    text: [shownDate, dueTime].filter((part) => part !== "").join(" "),
    isOverdue: !isCompleted(task) && date !== undefined && date < today,
  };
}

export interface TaskRowProps {
  task: Task;
  timeZone: string;
  today: string;
  shouldShowDate: boolean;
  isSelected: boolean;
  onToggle(task: Task): void;
  onOpen(task: Task): void;
  onPointerDown?(event: PointerEvent<HTMLElement>, task: Task): void;
}

export const TaskRow = memo(function TaskRow({
  task,
  timeZone,
  today,
  shouldShowDate,
  isSelected,
  onToggle,
  onOpen,
  onPointerDown,
}: TaskRowProps) {
  const meta = taskRowMeta({ task, timeZone, today, shouldShowDate });
  const className = ["item-row", isCompleted(task) && "item-row-done", isSelected && "item-row-selected"].filter(Boolean).join(" ");
  return (
    <div
      className={className}
      tabIndex={0}
      data-task-id={task.id}
      onClick={() => onOpen(task)}
      onKeyDown={openOnEnter(() => onOpen(task))}
      onPointerDown={onPointerDown === undefined ? undefined : (event) => onPointerDown(event, task)}
    >
      <Checkbox checked={isCompleted(task)} label={`Complete ${task.title}`} onChange={() => onToggle(task)} />
      <span className="item-row-title">{task.title}</span>
      <span className={meta.isOverdue ? "item-row-meta item-row-overdue" : "item-row-meta"}>{meta.text}</span>
    </div>
  );
});

export interface EventRowProps {
  occurrence: Occurrence;
  color: string;
  timeZone: string;
  isSelected: boolean;
  onOpen(occurrence: Occurrence): void;
}

export const EventRow = memo(function EventRow({ occurrence, color, timeZone, isSelected, onOpen }: EventRowProps) {
  const { timing, event } = occurrence;
  const time = timing.kind === "timed" ? (unlessMalformed(() => formatTime(timing.start, timeZone)) ?? "") : "";
  return (
    <div
      className={isSelected ? "item-row item-row-selected" : "item-row"}
      tabIndex={0}
      onClick={() => onOpen(occurrence)}
      onKeyDown={openOnEnter(() => onOpen(occurrence))}
    >
      <span className="item-row-time">{time}</span>
      <span className="item-row-dot" style={itemColorStyle(color)} />
      <span className="item-row-title">{event.title}</span>
      {(event.recurrence !== undefined || event.seriesId !== undefined) && <Icon icon={Repeat} size={12} />}
    </div>
  );
});
