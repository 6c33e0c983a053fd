import { useMemo } from "react";
import { dayOf } from "../recurrence/dates";
import { dayOfMonth, weekdayShortName } from "../recurrence/englishDates";
import { itemColorStyle } from "../rows/pageFurniture";
import type { TimelineItem } from "../tasks/dayView";
import { shownDates } from "./calendarView";
import { monthCells } from "./monthCells";
import "./calendar.css";

export function MonthGrid({
  anchor,
  items,
  timeZone,
  now,
  onOpen,
  onPickDate,
}: {
  anchor: string;
  items: readonly TimelineItem[];
  timeZone: string;
  now: number;
  onOpen(item: TimelineItem): void;
  onPickDate(date: string): void;
}) {
  const today = dayOf(now, timeZone);
  const cells = useMemo(() => monthCells(anchor, shownDates("month", anchor), items, timeZone), [anchor, items, timeZone]);
  return (
    <div className="month-grid">
      <div className="month-grid-head">
        {cells.slice(0, 7).map(({ date }) => (
          <div key={date} className="month-grid-weekday">
            {weekdayShortName(date)}
          </div>
        ))}
      </div>
      <div className="month-grid-body">
        {cells.map(({ date, isOutside, chips, moreCount }) => (
          <div key={date} className={isOutside ? "month-cell month-cell-outside" : "month-cell"}>
            <button
              type="button"
              className={date === today ? "month-day-number is-today" : "month-day-number"}
              onClick={() => onPickDate(date)}
            >
              {dayOfMonth(date)}
            </button>
            {chips.map((item) => (
              <button
                key={item.key}
                type="button"
                className={`month-chip month-chip-${item.kind}${item.isDone ? " month-chip-done" : ""}`}
                style={itemColorStyle(item.color)}
                onClick={() => onOpen(item)}
              >
                {item.title}
              </button>
            ))}
            {moreCount > 0 && <div className="month-more">{`${moreCount} more`}</div>}
          </div>
        ))}
      </div>
    </div>
  );
}
