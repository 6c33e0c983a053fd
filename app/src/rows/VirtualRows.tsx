// Long groups draw only the rows near the visible part of their scrolling ancestor; spacers above
// and below keep the group's height, so the rows stay in order in normal flow.
import { Fragment, useLayoutEffect, useRef, useState, type ReactNode } from "react";

/** Groups up to this many rows are drawn whole. */
export const virtualRowThreshold = 150;
const overscanRows = 12;
const rowStep = 8;

function scrollingAncestor(element: HTMLElement): HTMLElement | undefined {
  for (let parent = element.parentElement; parent !== null; parent = parent.parentElement) {
    const { overflowY } = getComputedStyle(parent);
    if (overflowY === "auto" || overflowY === "scroll") return parent;
  }
  return undefined;
}

interface ShownRows {
  first: number;
  last: number;
}

export function visibleWindow({
  count,
  rowHeight,
  offsetInViewport,
  viewportHeight,
}: {
  count: number;
  rowHeight: number;
  /** The list's top relative to the viewport's top (negative once scrolled past). */
  offsetInViewport: number;
  viewportHeight: number;
}): ShownRows {
  // Whole steps of rows, so small scrolls change nothing and cause no render.
  const first = Math.max(0, Math.floor((-offsetInViewport / rowHeight - overscanRows) / rowStep) * rowStep);
  const last = Math.min(count, Math.ceil(((viewportHeight - offsetInViewport) / rowHeight + overscanRows) / rowStep) * rowStep);
  return { first: Math.min(first, count), last: Math.max(last, Math.min(first, count)) };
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
  const [shown, setShown] = useState<ShownRows>({ first: 0, last: Math.min(items.length, 2 * overscanRows) });

  useLayoutEffect(() => {
    const element = list.current;
    if (!isVirtual || element === null) return;
    const viewport = scrollingAncestor(element);
    const update = (): void => {
      const viewportTop = viewport?.getBoundingClientRect().top ?? 0;
      const viewportHeight = viewport?.clientHeight ?? window.innerHeight;
      const next = visibleWindow({
        count: items.length,
        rowHeight,
        offsetInViewport: element.getBoundingClientRect().top - viewportTop,
        viewportHeight,
      });
      setShown((current) => (current.first === next.first && current.last === next.last ? current : next));
    };
    update();
    const target: HTMLElement | Window = viewport ?? window;
    target.addEventListener("scroll", update, { passive: true });
    window.addEventListener("resize", update);
    return () => {
      target.removeEventListener("scroll", update);
      window.removeEventListener("resize", update);
    };
  }, [isVirtual, items.length, rowHeight]);

  if (!isVirtual) return <>{items.map((item) => <Fragment key={keyOf(item)}>{renderRow(item)}</Fragment>)}</>;
  const first = Math.min(shown.first, items.length);
  const last = Math.min(shown.last, items.length);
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
