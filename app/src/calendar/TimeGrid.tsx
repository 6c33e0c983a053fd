import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type FocusEvent, type KeyboardEvent, type PointerEvent } from "react";
import type { Task } from "../database/entities";
import type { TimeRange } from "../recurrence/expand";
import { dayOf } from "../recurrence/dates";
import { dayOfMonth, weekdayShortName } from "../recurrence/englishDates";
import { Checkbox } from "../ui/controls";
import { isEnterKey } from "../ui/keyboard";
import { blockPress, GridBlock, resizeStripUnder } from "./GridBlock";
import {
  boxInDay,
  dayHeightPx,
  hourHeightPx,
  hourLabel,
  hourRows,
  initialScrollTop,
  layoutLanes,
  minuteAtOffset,
  minutesToPx,
  nowLineTop,
  snapStepMinutes,
} from "./gridGeometry";
import { itemColorStyle } from "../rows/pageFurniture";
import { dayBounds, rangesOverlap, unlessMalformed, type TimelineItem } from "../tasks/dayView";
import { useGridDrag, type ChangeHandler, type StartDrag } from "./useGridDrag";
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

/** Above this many timed items, the grid draws only the blocks near the hours in view, and follows the scroll. */
const bandedBlockLimit = 150;

/** The hours' scroll position and height as last known, in px. */
interface ShownHours {
  scrollTop: number;
  height: number;
}

const measuredHours = (area: HTMLElement): ShownHours => ({ scrollTop: area.scrollTop, height: area.clientHeight });

/** A band no block meets. */
const noBand = { top: -Infinity, bottom: -Infinity };

interface Band {
  top: number;
  bottom: number;
}

/** The hours in view and `marginHours` either side; a position past the end is where the browser stops it. */
function bandAround({ scrollTop, height }: ShownHours, marginHours: number): Band {
  const top = Math.max(0, Math.min(scrollTop, dayHeightPx - height));
  return { top: top - marginHours * hourHeightPx, bottom: top + height + marginHours * hourHeightPx };
}

/** What a draw must hold: the hours in view and one either side. */
const neededBand = (hours: ShownHours): Band => bandAround(hours, 1);

/**
 * The band to draw: the one drawn while it holds what is needed, else a wider one around the hours in view,
 * so a scroll of a few hours draws nothing new. The first draw takes only what it needs.
 */
function bandToDraw(drawn: Band | undefined, hours: ShownHours): Band {
  const needed = neededBand(hours);
  if (drawn === undefined) return needed;
  return drawn.top <= needed.top && drawn.bottom >= needed.bottom ? drawn : bandAround(hours, 3);
}

interface ColumnEntry {
  item: TimelineItem;
  shown: TimeRange;
  isPreview: boolean;
}

/** The timed items a day shows (by their previews where there are), with the previews that decided it. */
function columnEntries(timedItems: readonly TimelineItem[], previews: ReadonlyMap<string, TimeRange>, day: TimeRange): ColumnEntry[] {
  const entries: ColumnEntry[] = [];
  for (const item of timedItems) {
    const preview = previews.get(item.key);
    const shown = preview ?? item;
    if (rangesOverlap(shown, day)) entries.push({ item, shown, isPreview: preview !== undefined });
  }
  return entries;
}

/**
 * What the previews change in a day, as text: a column whose text and items are unchanged need not render again.
 * A preview that has left the day only takes its item out, wherever it has gone.
 */
function previewSignature(previews: ReadonlyMap<string, TimeRange>, itemByKey: ReadonlyMap<string, TimelineItem>, day: TimeRange): string {
  if (previews.size === 0) return "";
  const parts: string[] = [];
  for (const [key, range] of previews) {
    const item = itemByKey.get(key);
    if (rangesOverlap(range, day)) parts.push(`${key}:${range.start}:${range.end}`);
    else if (item !== undefined && rangesOverlap(item, day)) parts.push(`${key}:out`);
  }
  return parts.join("|");
}

/** The day-and-hour grid. It writes nothing: opens, creations and changes go to the callbacks. */
export function TimeGrid({ dates, items, timeZone, now, onOpen, onCreate, onChange, onToggleTask }: TimeGridProps) {
  const { previews, startDrag } = useGridDrag({ items, timeZone, onOpen, onChange });
  const today = dayOf(now, timeZone);
  const dateKey = dates.join(",");
  const days = useMemo(() => dateKey.split(",").map((date) => ({ date, range: dayBounds(date, timeZone) })), [dateKey, timeZone]);
  const allDayItems = useMemo(() => items.filter((item) => item.isAllDay), [items]);
  const timedItems = useMemo(() => items.filter((item) => !item.isAllDay), [items]);
  const timedItemByKey = useMemo(() => new Map(timedItems.map((item) => [item.key, item])), [timedItems]);

  // Each column keeps its entries while its items and the previews that touch it stay the same, so a drag
  // renders only the columns it passes through.
  const columnCache = useRef(new Map<string, { items: readonly TimelineItem[]; signature: string; entries: ColumnEntry[] }>());
  const entriesOf = (date: string, range: TimeRange): ColumnEntry[] => {
    const signature = previewSignature(previews, timedItemByKey, range);
    const cached = columnCache.current.get(date);
    if (cached !== undefined && cached.items === timedItems && cached.signature === signature) return cached.entries;
    const entries = columnEntries(timedItems, previews, range);
    columnCache.current.set(date, { items: timedItems, signature, entries });
    return entries;
  };

  const scrollArea = useRef<HTMLDivElement>(null);
  const shownHours = useRef<ShownHours | undefined>(undefined);
  // How many all-day items stood above the hours when they were measured: more of them can shrink the hours.
  const allDayCountMeasured = useRef(0);
  const allDayCount = useRef(allDayItems.length);
  allDayCount.current = allDayItems.length;
  const measure = (area: HTMLElement): void => {
    shownHours.current = measuredHours(area);
    allDayCountMeasured.current = allDayCount.current;
  };
  const scrollInputs = useRef({ dates, now, timeZone });
  scrollInputs.current = { dates, now, timeZone };
  const firstDate = dates[0];
  useLayoutEffect(() => {
    const { dates: shownDates, now: scrollNow, timeZone: zone } = scrollInputs.current;
    const area = scrollArea.current;
    if (area !== null) {
      area.scrollTop = initialScrollTop(shownDates.includes(dayOf(scrollNow, zone)), scrollNow, zone);
      // Setting the position has laid the grid out, so reading it back costs nothing more.
      measure(area);
    }
  }, [firstDate, dates.length]);

  // Hundreds of blocks draw only those near the hours in view: a page opening on them lays out and paints
  // what it shows, and a scroll that leaves the drawn band draws the blocks it brings. Blocks keep the lanes
  // of the whole set, so none moves as others come and go.
  const isBanded = timedItems.length > bandedBlockLimit;
  // All-day items arriving with the blocks take their height from the hours. The blocks then wait for one
  // pass that lays out the all-day row alone and measures what is left, which happens before the paint.
  const isHoursMeasureStale = isBanded && shownHours.current !== undefined && allDayItems.length > allDayCountMeasured.current;
  const [, setHoursMeasured] = useState(0);
  const redraw = (): void => setHoursMeasured((count) => count + 1);
  useLayoutEffect(() => {
    if (!isHoursMeasureStale || scrollArea.current === null) return;
    measure(scrollArea.current);
    redraw();
  });
  const drawnBand = useRef<Band | undefined>(undefined);
  // As measured last or, in the grid's first render, where it will scroll and the window's height.
  const hoursNow = (): ShownHours =>
    shownHours.current ?? { scrollTop: initialScrollTop(dates.includes(today), now, timeZone), height: window.innerHeight };
  let band: Band | undefined;
  if (!isBanded) drawnBand.current = undefined;
  else if (isHoursMeasureStale) band = noBand;
  else band = drawnBand.current = bandToDraw(drawnBand.current, hoursNow());
  /** Measures the hours and draws again when they have left the drawn band. */
  const followHours = (area: HTMLElement): void => {
    measure(area);
    const drawn = drawnBand.current;
    if (drawn !== undefined && bandToDraw(drawn, measuredHours(area)) !== drawn) redraw();
  };
  const followHoursRef = useRef(followHours);
  followHoursRef.current = followHours;
  // A first scroll position that differs from the one the render assumed is followed before the paint.
  useLayoutEffect(() => {
    if (isBanded && scrollArea.current !== null) followHoursRef.current(scrollArea.current);
  }, [isBanded, firstDate, dates.length]);
  useEffect(() => {
    if (!isBanded) return;
    const onResize = (): void => {
      if (scrollArea.current !== null) followHoursRef.current(scrollArea.current);
    };
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, [isBanded]);

  const [draft, setDraft] = useState<Draft | undefined>(undefined);
  const draftRef = useRef<Draft | undefined>(undefined);
  const createInputs = useRef({ timeZone, onCreate });
  createInputs.current = { timeZone, onCreate };
  const draftHandlers = useMemo(() => {
    const update = (next: Draft | undefined): void => {
      draftRef.current = next;
      setDraft(next);
    };
    const minuteOf = (event: PointerEvent<HTMLElement>): number =>
      minuteAtOffset(event.clientY - event.currentTarget.getBoundingClientRect().top);
    const end = (event: PointerEvent<HTMLElement>, isCancelled: boolean): void => {
      const current = draftRef.current;
      if (current === undefined || current.pointerId !== event.pointerId) return;
      update(undefined);
      const from = Math.min(current.anchor, current.current);
      const to = Math.max(current.anchor, current.current);
      if (isCancelled || to - from < snapStepMinutes) return;
      const dayStart = dayBounds(current.date, createInputs.current.timeZone).start;
      createInputs.current.onCreate({ start: dayStart + from * msPerMinute, end: dayStart + to * msPerMinute });
    };
    return {
      start(event: PointerEvent<HTMLElement>, date: string): void {
        if (event.button !== 0 || !event.isPrimary || draftRef.current !== undefined) return;
        event.currentTarget.setPointerCapture(event.pointerId);
        const minute = minuteOf(event);
        update({ date, pointerId: event.pointerId, anchor: minute, current: minute });
      },
      move(event: PointerEvent<HTMLElement>): void {
        const current = draftRef.current;
        if (current === undefined || current.pointerId !== event.pointerId) return;
        const minute = minuteOf(event);
        if (minute !== current.current) update({ ...current, current: minute });
      },
      release: (event: PointerEvent<HTMLElement>) => end(event, false),
      cancel: (event: PointerEvent<HTMLElement>) => end(event, true),
    };
  }, []);

  return (
    <div className="time-grid" style={{ "--grid-days": dates.length } as CSSProperties}>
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
          <AllDayRow dateKey={dateKey} items={allDayItems} timeZone={timeZone} onOpen={onOpen} onToggleTask={onToggleTask} />
        )}
      </div>
      <div
        className="time-grid-scroll"
        ref={scrollArea}
        onScroll={isBanded ? (event) => followHours(event.currentTarget) : undefined}
      >
        <div className="time-grid-body">
          <HourGutter />
          {days.map(({ date, range }) => (
            <DayColumn
              key={date}
              date={date}
              range={range}
              entries={entriesOf(date, range)}
              bandTop={band?.top}
              bandBottom={band?.bottom}
              nowTop={date === today ? nowLineTop(now, range) : undefined}
              draft={draft?.date === date ? draft : undefined}
              timeZone={timeZone}
              draftHandlers={draftHandlers}
              startDrag={startDrag}
              onOpen={onOpen}
              onToggleTask={onToggleTask}
            />
          ))}
        </div>
      </div>
    </div>
  );
}

const HourGutter = memo(function HourGutter() {
  return (
    <div className="time-grid-gutter" aria-hidden="true">
      {Array.from({ length: hourRows }, (_, hour) => (
        <div key={hour} className="time-grid-hour-label">
          {hourLabel(hour) !== "" && <span>{hourLabel(hour)}</span>}
        </div>
      ))}
    </div>
  );
});

type DraftHandlers = {
  start(event: PointerEvent<HTMLElement>, date: string): void;
  move(event: PointerEvent<HTMLElement>): void;
  release(event: PointerEvent<HTMLElement>): void;
  cancel(event: PointerEvent<HTMLElement>): void;
};

const DayColumn = memo(function DayColumn({
  date,
  range,
  entries,
  bandTop,
  bandBottom,
  nowTop,
  draft,
  timeZone,
  draftHandlers,
  startDrag,
  onOpen,
  onToggleTask,
}: {
  date: string;
  range: TimeRange;
  entries: ColumnEntry[];
  /** While set, only blocks meeting [bandTop, bandBottom) and previews are drawn. */
  bandTop: number | undefined;
  bandBottom: number | undefined;
  nowTop: number | undefined;
  draft: Draft | undefined;
  timeZone: string;
  draftHandlers: DraftHandlers;
  startDrag: StartDrag;
  onOpen(item: TimelineItem): void;
  onToggleTask(task: Task): void;
}) {
  const lanes = useMemo(() => layoutLanes(entries.map(({ item, shown }) => ({ key: item.key, ...shown }))), [entries]);
  const entryByKey = useMemo(() => new Map(entries.map((entry) => [entry.item.key, entry])), [entries]);
  // One handler for every block in the column rather than one per block.
  const onPointerDown = (event: PointerEvent<HTMLElement>): void => {
    const press = blockPress(event.target, event.currentTarget, event.clientY);
    const entry = press === undefined ? undefined : entryByKey.get(press.key);
    if (press !== undefined && entry !== undefined) startDrag(event, entry.item, press.mode, date, entry.shown);
    else draftHandlers.start(event, date);
  };
  // The resize cursor goes on the block whose bottom strip the pointer is over, and off once it leaves the strip.
  const stripBlock = useRef<HTMLElement | undefined>(undefined);
  const showStripCursor = (block: HTMLElement | undefined): void => {
    if (stripBlock.current === block) return;
    stripBlock.current?.style.removeProperty("cursor");
    block?.style.setProperty("cursor", "ns-resize");
    stripBlock.current = block;
  };
  const onPointerMove = (event: PointerEvent<HTMLElement>): void => {
    draftHandlers.move(event);
    showStripCursor(resizeStripUnder(event.target, event.currentTarget, event.clientY));
  };
  // A focused block stays drawn when a scroll takes it out of the band, so its focus is not lost.
  const [focusedKey, setFocusedKey] = useState<string | undefined>(undefined);
  const onFocus = (event: FocusEvent<HTMLElement>): void => {
    const block = event.target instanceof HTMLElement ? event.target.closest<HTMLElement>(".grid-block") : null;
    setFocusedKey(block?.dataset["itemKey"]);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLElement>): void => {
    if (!(event.target instanceof HTMLElement) || !event.target.classList.contains("grid-block")) return;
    const entry = entryByKey.get(event.target.dataset.itemKey ?? "");
    if (entry !== undefined && isEnterKey(event.nativeEvent)) onOpen(entry.item);
  };
  return (
    <div
      className="time-grid-column"
      data-drop-date={date}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerLeave={() => showStripCursor(undefined)}
      onPointerUp={draftHandlers.release}
      onPointerCancel={draftHandlers.cancel}
      onLostPointerCapture={draftHandlers.cancel}
      onKeyDown={onKeyDown}
      onFocus={onFocus}
      onBlur={() => setFocusedKey(undefined)}
    >
      {entries.map(({ item, shown, isPreview }) => {
        const box = boxInDay(shown, range);
        const lane = lanes.get(item.key);
        if (box === undefined || lane === undefined) return null;
        const isOutsideBand = bandTop !== undefined && bandBottom !== undefined && (box.top >= bandBottom || box.top + box.height <= bandTop);
        if (isOutsideBand && !isPreview && item.key !== focusedKey) return null;
        return (
          <GridBlock
            key={item.key}
            item={item}
            shownRange={shown}
            top={box.top}
            height={box.height}
            column={lane.column}
            columns={lane.columns}
            isDragging={isPreview}
            timeZone={timeZone}
            onToggleTask={onToggleTask}
          />
        );
      })}
      {draft !== undefined && (
        <div
          className="grid-draft"
          style={{
            top: minutesToPx(Math.min(draft.anchor, draft.current)),
            height: minutesToPx(Math.abs(draft.current - draft.anchor)),
          }}
        />
      )}
      {nowTop !== undefined && <div className="grid-now-line" style={{ top: nowTop }} />}
    </div>
  );
});

/** Memoised apart from the grid: a drag renders the grid on every step, and the chips never move. */
const AllDayRow = memo(function AllDayRow({
  dateKey,
  items,
  timeZone,
  onOpen,
  onToggleTask,
}: {
  /** The shown dates joined by commas, so a new array of the same dates changes nothing. */
  dateKey: string;
  items: readonly TimelineItem[];
  timeZone: string;
  onOpen(item: TimelineItem): void;
  onToggleTask(task: Task): void;
}) {
  return (
    <div className="time-grid-row time-grid-all-day">
      <div className="time-grid-corner" />
      {dateKey.split(",").map((date) => {
        const day = unlessMalformed(() => dayBounds(date, timeZone));
        return (
          <div key={date} className="time-grid-all-day-cell">
            {day !== undefined &&
              items
                .filter((item) => rangesOverlap(item, day))
                .map((item) => <AllDayChip key={item.key} item={item} onOpen={onOpen} onToggleTask={onToggleTask} />)}
          </div>
        );
      })}
    </div>
  );
});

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
    <div className="grid-chip-line" style={itemColorStyle(item.color)}>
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
