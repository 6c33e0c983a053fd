// Where things sit on the time grid. Positions inside a day are minutes elapsed since the zone's 00:00, so on a
// day when the clock changes the blocks after the change sit an hour off the labels, and a 25-hour day runs on
// below the last row.
import type { TimeRange } from "../recurrence/expand";
import { msToTime } from "../recurrence/dates";
import { formatClockTime } from "../recurrence/englishDates";
import { dayBounds, rangesOverlap } from "../tasks/dayView";

export const hourHeightPx = 56;
export const snapStepMinutes = 15;
export const minutesPerDay = 1440;
export const minimumBlockHeightPx = 20;
export const hourRows = 24;
export const dayHeightPx = hourRows * hourHeightPx;
export const dragThresholdPx = 4;
export const timeLineMinHeightPx = 36;
export const defaultScrollHour = 7;

const msPerMinute = 60_000;
const pxPerMinute = hourHeightPx / 60;

/** The shortest a resize leaves a block: 15 minutes, or what the minimum height stands for if longer, in whole ms. */
export const minimumResizeMs = Math.ceil(Math.max(snapStepMinutes, minimumBlockHeightPx / pxPerMinute) * msPerMinute);

export function minutesToPx(minutes: number): number {
  return minutes * pxPerMinute;
}

/** Rounds to the nearest step, halves upwards; never gives -0. */
export function snapMinutes(minutes: number): number {
  return Math.round(minutes / snapStepMinutes) * snapStepMinutes + 0;
}

/** The snapped minute of the day under a vertical offset from the top of a day column. */
export function minuteAtOffset(offsetPx: number): number {
  return Math.min(minutesPerDay, Math.max(0, snapMinutes(offsetPx / pxPerMinute)));
}

/** Snapped minutes that a vertical pointer travel stands for (may be negative). */
export function snappedTravelMinutes(travelPx: number): number {
  return snapMinutes(travelPx / pxPerMinute);
}

export interface Lane {
  key: string;
  column: number;
  columns: number;
}

/** Side-by-side columns for overlapping ranges, from their full ranges (not the parts clamped to a day). */
export function layoutLanes(ranges: readonly (TimeRange & { key: string })[]): Map<string, Lane> {
  const sorted = [...ranges].sort((a, b) => a.start - b.start || b.end - a.end);
  const lanes = new Map<string, Lane>();
  let cluster: { key: string; column: number }[] = [];
  let laneEnds: number[] = [];
  let latestEnd = -Infinity;
  const closeCluster = (): void => {
    for (const placed of cluster) lanes.set(placed.key, { key: placed.key, column: placed.column, columns: laneEnds.length });
    cluster = [];
    laneEnds = [];
  };
  for (const range of sorted) {
    if (range.start >= latestEnd) {
      closeCluster();
      latestEnd = range.end;
    } else {
      latestEnd = Math.max(latestEnd, range.end);
    }
    let column = laneEnds.findIndex((end) => end <= range.start);
    if (column === -1) column = laneEnds.length;
    laneEnds[column] = range.end;
    cluster.push({ key: range.key, column });
  }
  closeCluster();
  return lanes;
}

export interface Box {
  top: number;
  height: number;
}

/** The part of a range inside a day, in px from the day's top; undefined when they do not overlap. */
export function boxInDay(range: TimeRange, day: TimeRange): Box | undefined {
  if (!rangesOverlap(range, day)) return undefined;
  const start = Math.max(range.start, day.start);
  const end = Math.min(range.end, day.end);
  return {
    top: minutesToPx((start - day.start) / msPerMinute),
    height: Math.max(minutesToPx((end - start) / msPerMinute), minimumBlockHeightPx),
  };
}

export interface BlockPlacement {
  top: number;
  height: number;
  /** The lane's edges, in % of the day's width from each side. */
  left: string;
  right: string;
}

/**
 * The drawn block: a 1 px gap below, and 3 px beside each lane, which the style sheet's margins (1 px left, 2 px
 * right) take from the lane's edges. Plain percentages rather than `calc()`: a week sets thousands of them, and
 * parsing `calc()` was a good part of drawing it.
 */
export function blockPlacement(box: Box, lane: Pick<Lane, "column" | "columns">): BlockPlacement {
  const share = 100 / lane.columns;
  return {
    top: box.top,
    height: Math.max(box.height - 1, minimumBlockHeightPx - 1),
    left: `${lane.column * share}%`,
    right: `${(lane.columns - lane.column - 1) * share}%`,
  };
}

export function showsTimeLine(box: Box): boolean {
  return box.height >= timeLineMinHeightPx;
}

/** The gutter's label of an hour row; the first row has none. */
export function hourLabel(hour: number): string {
  return hour === 0 ? "" : formatClockTime(`${String(hour).padStart(2, "0")}:00`);
}

/** The now line's offset in today's column, or undefined when it falls outside the drawn day. */
export function nowLineTop(now: number, today: TimeRange): number | undefined {
  const top = minutesToPx((now - today.start) / msPerMinute);
  return top >= 0 && top <= dayHeightPx ? top : undefined;
}

/** An hour before now when today is shown, else 07:00. */
export function initialScrollTop(isTodayShown: boolean, now: number, zone: string): number {
  if (!isTodayShown) return defaultScrollHour * hourHeightPx;
  const hour = Number(msToTime(now, zone).slice(0, 2));
  return Math.max(hour - 1, 0) * hourHeightPx;
}

// ---- drag arithmetic ----

/** A move keeps the duration; the snapped change is added to the original times, so an off-grid start keeps its offset. */
export function movedRange(original: TimeRange, dayShiftMs: number, changeMinutes: number): TimeRange {
  const shift = dayShiftMs + changeMinutes * msPerMinute;
  return { start: original.start + shift, end: original.end + shift };
}

/** A resize keeps the start and never goes below the minimum length. */
export function resizedRange(original: TimeRange, changeMinutes: number): TimeRange {
  return { start: original.start, end: Math.max(original.end + changeMinutes * msPerMinute, original.start + minimumResizeMs) };
}

/** From one day's 00:00 to another's in the zone: 23 or 25 hours a day across a clock change. */
export function dayShiftMs(fromDate: string, toDate: string, zone: string): number {
  return dayBounds(toDate, zone).start - dayBounds(fromDate, zone).start;
}
