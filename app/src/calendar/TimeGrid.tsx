import { useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type PointerEvent } from "react";
import type { Task } from "../database/entities";
import type { TimeRange } from "../recurrence/expand";
import { dayOf } from "../recurrence/dates";
import { dayOfMonth, weekdayShortName } from "../recurrence/englishDates";
import { Checkbox } from "../ui/controls";
import { GridBlock } from "./GridBlock";
import {
  blockPlacement,
  boxInDay,
  dayRange,
  hourLabel,
  hourRows,
  initialScrollTop,
  layoutLanes,
  minuteAtOffset,
  minutesToPx,
  nowLineTop,
  rangesOverlap,
  showsTimeLine,
  snapStepMinutes,
} from "./gridGeometry";
import type { TimelineItem } from "./timelineItem";
import { useGridDrag, type ChangeHandler } from "./useGridDrag";
import "./calendar.css";

export interface TimeGridProps {
  /** Consecutive "YYYY-MM-DD" dates, left to right. */
  dates: readonly string[];
  items: readonly TimelineItem[];
  timeZone: string;
  now: number;
  onOpen(item: TimelineItem): void;
  onCreate(range: TimeRange): void;
  onChange: ChangeHandler;
  onToggleTask(task: Task): void;
}

interface Draft {
  date: string;
  pointerId: number;
  anchor: number;
  current: number;
}

const msPerMinute = 60_000;

function colorStyle(color: string): CSSProperties {
  return { "--item-color": color } as CSSProperties;
}

/** The day-and-hour grid. It writes nothing: opens, creations and changes go to the callbacks. */
export function TimeGrid({ dates, items, timeZone, now, onOpen, onCreate, onChange, onToggleTask }: TimeGridProps) {
  const { previews, startDrag } = useGridDrag({ items, timeZone, onOpen, onChange });
  const today = dayOf(now, timeZone);
  const days = useMemo(() => dates.map((date) => ({ date, range: dayRange(date, timeZone) })), [dates, timeZone]);
  const allDayItems = useMemo(() => items.filter((item) => item.isAllDay), [items]);
  const timedItems = useMemo(() => items.filter((item) => !item.isAllDay), [items]);

  const shownRangeOf = (item: TimelineItem): TimeRange => previews.get(item.key) ?? item;

  const scrollArea = useRef<HTMLDivElement>(null);
  const scrollInputs = useRef({ dates, now, timeZone });
  scrollInputs.current = { dates, now, timeZone };
  const firstDate = dates[0];
  useLayoutEffect(() => {
    const { dates: shownDates, now: scrollNow, timeZone: zone } = scrollInputs.current;
    if (scrollArea.current !== null) {
      scrollArea.current.scrollTop = initialScrollTop(shownDates.includes(dayOf(scrollNow, zone)), scrollNow, zone);
    }
  }, [firstDate, dates.length]);

  const [draft, setDraft] = useState<Draft | undefined>(undefined);
  const draftRef = useRef<Draft | undefined>(undefined);
  const updateDraft = (next: Draft | undefined): void => {
    draftRef.current = next;
    setDraft(next);
  };
  const minuteOf = (event: PointerEvent<HTMLElement>): number =>
    minuteAtOffset(event.clientY - event.currentTarget.getBoundingClientRect().top);
  const startDraft = (event: PointerEvent<HTMLElement>, date: string): void => {
    if (event.button !== 0 || !event.isPrimary || draftRef.current !== undefined) return;
    event.currentTarget.setPointerCapture(event.pointerId);
    const minute = minuteOf(event);
    updateDraft({ date, pointerId: event.pointerId, anchor: minute, current: minute });
  };
  const moveDraft = (event: PointerEvent<HTMLElement>): void => {
    const current = draftRef.current;
    if (current === undefined || current.pointerId !== event.pointerId) return;
    const minute = minuteOf(event);
    if (minute !== current.current) updateDraft({ ...current, current: minute });
  };
  const endDraft = (event: PointerEvent<HTMLElement>, isCancelled: boolean): void => {
    const current = draftRef.current;
    if (current === undefined || current.pointerId !== event.pointerId) return;
    updateDraft(undefined);
    const from = Math.min(current.anchor, current.current);
    const to = Math.max(current.anchor, current.current);
    if (isCancelled || to - from < snapStepMinutes) return;
    const dayStart = dayRange(current.date, timeZone).start;
    onCreate({ start: dayStart + from * msPerMinute, end: dayStart + to * msPerMinute });
  };

  return (
    <div className="time-grid" style={{ "--grid-days": dates.length } as CSSProperties}>
      <div className="time-grid-scroll" ref={scrollArea}>
        <div className="time-grid-top">
          <div className="time-grid-row time-grid-header">
            <div className="time-grid-corner" />
            {dates.map((date) => (
              <div key={date} className={date === today ? "time-grid-day-head is-today" : "time-grid-day-head"}>
                <span className="time-grid-weekday">{weekdayShortName(date)}</span>
                <span className="time-grid-day-number">{dayOfMonth(date)}</span>
              </div>
            ))}
          </div>
          {allDayItems.length > 0 && (
            <div className="time-grid-row time-grid-all-day">
              <div className="time-grid-corner" />
              {days.map(({ date, range }) => (
                <div key={date} className="time-grid-all-day-cell">
                  {allDayItems
                    .filter((item) => rangesOverlap(item, range))
                    .map((item) => (
                      <AllDayChip key={item.key} item={item} onOpen={onOpen} onToggleTask={onToggleTask} />
                    ))}
                </div>
              ))}
            </div>
          )}
        </div>
        <div className="time-grid-body">
          <div className="time-grid-gutter" aria-hidden="true">
            {Array.from({ length: hourRows }, (_, hour) => (
              <div key={hour} className="time-grid-hour-label">
                {hourLabel(hour) !== "" && <span>{hourLabel(hour)}</span>}
              </div>
            ))}
          </div>
          {days.map(({ date, range }) => {
            const visible = timedItems
              .map((item) => ({ item, shown: shownRangeOf(item) }))
              .filter(({ shown }) => rangesOverlap(shown, range));
            const lanes = layoutLanes(visible.map(({ item, shown }) => ({ key: item.key, ...shown })));
            const nowTop = date === today ? nowLineTop(now, range) : undefined;
            const dayDraft = draft?.date === date ? draft : undefined;
            return (
              <div
                key={date}
                className="time-grid-column"
                data-drop-date={date}
                onPointerDown={(event) => startDraft(event, date)}
                onPointerMove={moveDraft}
                onPointerUp={(event) => endDraft(event, false)}
                onPointerCancel={(event) => endDraft(event, true)}
                onLostPointerCapture={(event) => endDraft(event, true)}
              >
                {visible.map(({ item, shown }) => {
                  const box = boxInDay(shown, range);
                  const lane = lanes.get(item.key);
                  if (box === undefined || lane === undefined) return null;
                  return (
                    <GridBlock
                      key={item.key}
                      item={item}
                      shownRange={shown}
                      placement={blockPlacement(box, lane)}
                      showsTime={showsTimeLine(box)}
                      isDragging={previews.has(item.key)}
                      timeZone={timeZone}
                      onPressStart={(event, mode) => startDrag(event, item, mode, date, shown)}
                      onOpen={onOpen}
                      onToggleTask={onToggleTask}
                    />
                  );
                })}
                {dayDraft !== undefined && (
                  <div
                    className="grid-draft"
                    style={{
                      top: minutesToPx(Math.min(dayDraft.anchor, dayDraft.current)),
                      height: minutesToPx(Math.abs(dayDraft.current - dayDraft.anchor)),
                    }}
                  />
                )}
                {nowTop !== undefined && <div className="grid-now-line" style={{ top: nowTop }} />}
              </div>
            );
          })}
        </div>
      </div>
    </div>
  );
}

function AllDayChip({
  item,
  onOpen,
  onToggleTask,
}: {
  item: TimelineItem;
  onOpen(item: TimelineItem): void;
  onToggleTask(task: Task): void;
}) {
  const { task } = item;
  // The checkbox sits beside the chip's button rather than inside it: buttons cannot nest.
  return (
    <div className="grid-chip-line" style={colorStyle(item.color)}>
      {task !== undefined && (
        <Checkbox checked={item.isDone} label={`Complete ${item.title}`} onChange={() => onToggleTask(task)} />
      )}
      <button
        type="button"
        className={`grid-chip grid-chip-${item.kind}${item.isDone ? " grid-chip-done" : ""}`}
        onClick={() => onOpen(item)}
      >
        {item.title}
      </button>
    </div>
  );
}
