// Long lists draw only the rows near the visible part of their scrolling ancestor; spacers above
// and below keep the list's height, so the rows stay in order in normal flow.
import { Fragment, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { ListGroup } from "./pageFurniture";

/** Lists of up to this many rows are drawn whole. */
export const virtualRowThreshold = 150;
const overscanRows = 12;
const rowStep = 8;

/** A group title's top margin, line and gap below it in the style sheet, as a list places it. */
export const groupTitleHeight = 36;

function scrollingAncestor(element: HTMLElement): HTMLElement | undefined {
  for (let parent = element.parentElement; parent !== null; parent = parent.parentElement) {
    const { overflowY } = getComputedStyle(parent);
    if (overflowY === "auto" || overflowY === "scroll") return parent;
  }
  return undefined;
}

/** The part of a list to draw, in pixels from the list's top. */
export interface ShownBand {
  top: number;
  bottom: number;
}

export function visibleBand({
  rowHeight,
  offsetInViewport,
  viewportHeight,
}: {
  rowHeight: number;
  /** The list's top relative to the viewport's top (negative once scrolled past). */
  offsetInViewport: number;
  viewportHeight: number;
}): ShownBand {
  // Whole steps of rows, so small scrolls change nothing and cause no render.
  const step = rowStep * rowHeight;
  const overscan = overscanRows * rowHeight;
  return {
    top: Math.max(0, Math.floor((-offsetInViewport - overscan) / step) * step),
    bottom: Math.max(0, Math.ceil((viewportHeight - offsetInViewport + overscan) / step) * step),
  };
}

/**
 * The band before the list is measured: what a list at the top of the window can show. Its scrolling
 * area is never taller than the window, so a list not yet scrolled keeps it and is drawn once.
 */
const firstBand = (rowHeight: number): ShownBand =>
  visibleBand({ rowHeight, offsetInViewport: 0, viewportHeight: window.innerHeight });

/** The band to draw next: the one drawn while it holds every row the next one needs, so a measure changes nothing. */
export function nextBand(current: ShownBand, needed: ShownBand): ShownBand {
  return current.top <= needed.top && current.bottom >= needed.bottom ? current : needed;
}

/** Follows the scrolling ancestor of `list` while `isVirtual`, and gives the band to draw. */
function useShownBand(list: RefObject<HTMLElement | null>, isVirtual: boolean, rowHeight: number): ShownBand {
  const [band, setBand] = useState<ShownBand>(() => firstBand(rowHeight));
  useLayoutEffect(() => {
    const element = list.current;
    if (!isVirtual || element === null) return;
    const viewport = scrollingAncestor(element);
    const update = (): void => {
      const viewportTop = viewport?.getBoundingClientRect().top ?? 0;
      const next = visibleBand({
        rowHeight,
        offsetInViewport: element.getBoundingClientRect().top - viewportTop,
        viewportHeight: viewport?.clientHeight ?? window.innerHeight,
      });
      setBand((current) => nextBand(current, next));
    };
    update();
    const target: HTMLElement | Window = viewport ?? window;
    target.addEventListener("scroll", update, { passive: true });
    window.addEventListener("resize", update);
    return () => {
      target.removeEventListener("scroll", update);
      window.removeEventListener("resize", update);
    };
  }, [list, isVirtual, rowHeight]);
  return band;
}

/** The rows [first, last) of `count` rows starting at `rowsTop` that meet the band. */
function rowsInBand(count: number, rowsTop: number, rowHeight: number, band: ShownBand): { first: number; last: number } {
  const first = Math.min(count, Math.max(0, Math.floor((band.top - rowsTop) / rowHeight)));
  const last = Math.min(count, Math.max(first, Math.ceil((band.bottom - rowsTop) / rowHeight)));
  return { first, last };
}

export function VirtualRows<T>({
  items,
  rowHeight,
  keyOf,
  renderRow,
}: {
  items: readonly T[];
  rowHeight: number;
  keyOf(item: T): string;
  renderRow(item: T): ReactNode;
}) {
  const isVirtual = items.length > virtualRowThreshold;
  const list = useRef<HTMLDivElement>(null);
  const band = useShownBand(list, isVirtual, rowHeight);

  if (!isVirtual) return <>{items.map((item) => <Fragment key={keyOf(item)}>{renderRow(item)}</Fragment>)}</>;
  const { first, last } = rowsInBand(items.length, 0, rowHeight, band);
  return (
    <div ref={list}>
      <div style={{ height: first * rowHeight }} aria-hidden="true" />
      {items.slice(first, last).map((item) => (
        <Fragment key={keyOf(item)}>{renderRow(item)}</Fragment>
      ))}
      <div style={{ height: (items.length - last) * rowHeight }} aria-hidden="true" />
    </div>
  );
}

export interface RowGroup<T> {
  key: string;
  title: string;
  count?: number;
  rows: readonly T[];
}

/** Where one group of a grouped list goes: wholly a spacer, or drawn with the rows [first, last). */
export type PlacedGroup =
  | { kind: "hidden"; key: string; height: number }
  | { kind: "shown"; key: string; index: number; first: number; last: number };

/**
 * Places titled groups of equal-height rows one under another and keeps those that meet the band;
 * neighbouring groups outside it become one spacer each run.
 */
export function placeGroups({
  rowCounts,
  keys,
  rowHeight,
  band,
}: {
  rowCounts: readonly number[];
  keys: readonly string[];
  rowHeight: number;
  band: ShownBand;
}): PlacedGroup[] {
  const placed: PlacedGroup[] = [];
  let top = 0;
  rowCounts.forEach((count, index) => {
    const height = groupTitleHeight + count * rowHeight;
    const isShown = top < band.bottom && top + height > band.top;
    if (isShown) {
      placed.push({ kind: "shown", key: keys[index]!, index, ...rowsInBand(count, top + groupTitleHeight, rowHeight, band) });
    } else {
      const previous = placed.at(-1);
      if (previous?.kind === "hidden") previous.height += height;
      else placed.push({ kind: "hidden", key: keys[index]!, height });
    }
    top += height;
  });
  return placed;
}

/**
 * A page of titled groups drawn as one list: a long one draws only the group titles and rows near
 * the visible part, whichever groups they belong to. Every row is `rowHeight` high.
 */
export function VirtualGroups<T>({
  groups,
  rowHeight,
  keyOf,
  renderRow,
}: {
  groups: readonly RowGroup<T>[];
  rowHeight: number;
  keyOf(row: T): string;
  renderRow(row: T): ReactNode;
}) {
  const isVirtual = groups.reduce((sum, group) => sum + group.rows.length, 0) > virtualRowThreshold;
  const list = useRef<HTMLDivElement>(null);
  const band = useShownBand(list, isVirtual, rowHeight);
  const drawRows = (rows: readonly T[]) => rows.map((row) => <Fragment key={keyOf(row)}>{renderRow(row)}</Fragment>);

  if (!isVirtual) {
    return (
      <>
        {groups.map((group) => (
          <ListGroup key={group.key} title={group.title} count={group.count}>
            {drawRows(group.rows)}
          </ListGroup>
        ))}
      </>
    );
  }
  const placed = placeGroups({ rowCounts: groups.map((group) => group.rows.length), keys: groups.map((group) => group.key), rowHeight, band });
  // Its own formatting context keeps the first title's margin inside, where the placement counts it.
  return (
    <div ref={list} style={{ display: "flow-root" }}>
      {placed.map((place) => {
        if (place.kind === "hidden") return <div key={`before ${place.key}`} style={{ height: place.height }} aria-hidden="true" />;
        const group = groups[place.index]!;
        return (
          <ListGroup key={group.key} title={group.title} count={group.count}>
            <div style={{ height: place.first * rowHeight }} aria-hidden="true" />
            {drawRows(group.rows.slice(place.first, place.last))}
            <div style={{ height: (group.rows.length - place.last) * rowHeight }} aria-hidden="true" />
          </ListGroup>
        );
      })}
    </div>
  );
}
