import { dayBounds, rangesOverlap, type TimelineItem } from "../tasks/dayView";

export const monthChipLimit = 3;

export interface MonthCell {
  date: string;
  isOutside: boolean;
  chips: TimelineItem[];
  /** How many more items the day has than its chips show. */
  moreCount: number;
}

/** The items of a day in the zone: all-day first, then by start; ties keep the given order. */
export function itemsOfDay(items: readonly TimelineItem[], date: string, zone: string): TimelineItem[] {
  const day = dayBounds(date, zone);
  return items
    .filter((item) => rangesOverlap(item, day))
    .sort((a, b) => Number(b.isAllDay) - Number(a.isAllDay) || a.start - b.start);
}

export function monthCells(anchor: string, dates: readonly string[], items: readonly TimelineItem[], zone: string): MonthCell[] {
  const month = anchor.slice(0, 7);
  return dates.map((date) => {
    const dayItems = itemsOfDay(items, date, zone);
    return {
      date,
      isOutside: date.slice(0, 7) !== month,
      chips: dayItems.slice(0, monthChipLimit),
      moreCount: Math.max(0, dayItems.length - monthChipLimit),
    };
  });
}
