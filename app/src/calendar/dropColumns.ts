// Which day column of a grid lies under a point. Asking the document for every element under the point
// hit-tests each of a busy week's thousands of blocks, several milliseconds on every pointer move; the columns
// never overlap, so their boxes, cut to what the scrolling areas around them show, give the same answer.

/** Finds the date of the column under a point among the day columns (`data-drop-date`) inside `grid`. */
export function dropColumnFinder(grid: Element): (x: number, y: number) => string | undefined {
  const clips = clippingAncestors(grid);
  return (x, y) => {
    if (x < 0 || y < 0 || x >= window.innerWidth || y >= window.innerHeight) return undefined;
    if (!clips.every((clip) => holdsPoint(shownBox(clip), x, y))) return undefined;
    for (const column of grid.querySelectorAll("[data-drop-date]")) {
      if (holdsPoint(column.getBoundingClientRect(), x, y)) return column.getAttribute("data-drop-date") ?? undefined;
    }
    return undefined;
  };
}

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

function holdsPoint(box: Box, x: number, y: number): boolean {
  return x >= box.left && x < box.right && y >= box.top && y < box.bottom;
}

/** The element itself and its ancestors below the body that cut off what overflows them. */
function clippingAncestors(element: Element): Element[] {
  const clips: Element[] = [];
  for (let current: Element | null = element; current !== null && current !== document.body; current = current.parentElement) {
    const { overflowX, overflowY } = getComputedStyle(current);
    if (overflowX !== "visible" || overflowY !== "visible") clips.push(current);
  }
  return clips;
}

/** The part of an element its overflow is cut to: inside its borders and scroll bars. */
function shownBox(element: Element): Box {
  const box = element.getBoundingClientRect();
  const left = box.left + element.clientLeft;
  const top = box.top + element.clientTop;
  return { left, top, right: left + element.clientWidth, bottom: top + element.clientHeight };
}
