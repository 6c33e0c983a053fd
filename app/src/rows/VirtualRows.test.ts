import { describe, expect, it } from "vitest";
import { groupTitleHeight, nextBand, placeGroups, visibleBand } from "./VirtualRows";

const rowHeight = 36;

describe("placeGroups", () => {
  // Three groups of 10, 100 and 10 rows: tops at 0, 396 and 4032; the whole list is 4428 px.
  const rowCounts = [10, 100, 10];
  const keys = ["a", "b", "c"];
  const place = (top: number, bottom: number) => placeGroups({ rowCounts, keys, rowHeight, band: { top, bottom } });

  it.each([
    ["the top", 0, 864, [{ kind: "shown", key: "a", index: 0, first: 0, last: 10 }, { kind: "shown", key: "b", index: 1, first: 0, last: 12 }, { kind: "hidden", key: "c", height: groupTitleHeight + 360 }]],
    ["the middle of one long group", 1152, 2016, [{ kind: "hidden", key: "a", height: 396 }, { kind: "shown", key: "b", index: 1, first: 20, last: 44 }, { kind: "hidden", key: "c", height: 396 }]],
    ["a band from one group's last rows into the next one's title", 3744, 4068, [{ kind: "hidden", key: "a", height: 396 }, { kind: "shown", key: "b", index: 1, first: 92, last: 100 }, { kind: "shown", key: "c", index: 2, first: 0, last: 0 }]],
    ["past the end", 5000, 6000, [{ kind: "hidden", key: "a", height: 4428 }]],
  ])("keeps the groups that meet %s", (_name, top, bottom, expected) => {
    expect(place(top, bottom)).toEqual(expected);
  });

  it("keeps every pixel of the list, drawn or spaced", () => {
    for (let top = 0; top < 4500; top += 288) {
      const height = place(top, top + 864).reduce((sum, group) => {
        if (group.kind === "hidden") return sum + group.height;
        return sum + groupTitleHeight + rowCounts[group.index]! * rowHeight;
      }, 0);
      expect(height).toBe(4428);
    }
  });
});

describe("visibleBand", () => {
  it("moves in whole steps of rows and never starts above the list", () => {
    expect(visibleBand({ rowHeight, offsetInViewport: 0, viewportHeight: 700 })).toEqual({ top: 0, bottom: 1152 });
    // Scrolling a few pixels draws nothing new.
    expect(visibleBand({ rowHeight, offsetInViewport: -20, viewportHeight: 700 })).toEqual({ top: 0, bottom: 1152 });
    expect(visibleBand({ rowHeight, offsetInViewport: -3000, viewportHeight: 700 })).toEqual({ top: 2304, bottom: 4320 });
    // A list below the viewport draws its first rows only.
    expect(visibleBand({ rowHeight, offsetInViewport: 2000, viewportHeight: 700 })).toEqual({ top: 0, bottom: 0 });
  });
});

describe("nextBand", () => {
  const drawn = { top: 0, bottom: 1152 };
  it.each([
    ["a measure needing fewer rows keeps what is drawn", drawn, { top: 0, bottom: 864 }, drawn],
    ["a list below the viewport keeps its first rows", drawn, { top: 0, bottom: 0 }, drawn],
    ["a scroll past the drawn rows takes the new band", drawn, { top: 288, bottom: 1440 }, { top: 288, bottom: 1440 }],
    ["a scroll back above the drawn rows takes the new band", { top: 288, bottom: 1152 }, { top: 0, bottom: 576 }, { top: 0, bottom: 576 }],
  ])("%s", (_name, current, needed, expected) => {
    expect(nextBand(current, needed)).toEqual(expected);
  });
});
