// Benchmark page (bench/calendar): the calendar's week and month views over 1,000 repeating series, each step
// run on its own call so the runner can read the script time of each from the DevTools protocol.
import "../../../src/ui/tokens.css";
import "../../../src/ui/kit.css";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { makeSeries } from "../../../../bench/recurrence/seriesMix";
import { shownDates, type CalendarMode } from "../../../src/calendar/calendarView";
import { MonthGrid } from "../../../src/calendar/MonthGrid";
import { TimeGrid } from "../../../src/calendar/TimeGrid";
import type { Occurrence } from "../../../src/recurrence/expand";
import { dateRangeBounds, listOccurrences, toTimelineItems, type TimelineItem } from "../../../src/tasks/dayView";

const timeZone = "Europe/Berlin";
const anchors: Record<"week" | "month", string> = { week: "2025-10-20", month: "2025-10-01" };
const { series, exceptions } = makeSeries(1000);
const events = [...series, ...exceptions];
const root = createRoot(document.getElementById("root")!);
const now = Date.parse("2025-10-21T09:30:00+02:00");

let occurrences: Occurrence[] = [];
let items: TimelineItem[] = [];

declare global {
  interface Window {
    __bench: {
      occurrences(mode: "week" | "month"): number;
      timelineItems(mode: "week" | "month"): number;
      render(mode: "week" | "month"): number;
      clear(): void;
      /** Runs a step in a task of the page's own, where the DevTools metrics count its script time. */
      inTask(step: "occurrences" | "timelineItems" | "render", mode: "week" | "month"): Promise<number>;
    };
  }
}

const datesOf = (mode: "week" | "month"): string[] => shownDates(mode as CalendarMode, anchors[mode]);

window.__bench = {
  occurrences(mode) {
    const dates = datesOf(mode);
    occurrences = listOccurrences({ events, range: dateRangeBounds(dates[0]!, dates[dates.length - 1]!, timeZone), timeZone });
    return occurrences.length;
  },
  timelineItems() {
    items = toTimelineItems({ occurrences, tasks: [], areas: [], timeZone, includeDueTasks: true });
    return items.length;
  },
  render(mode) {
    const noop = (): void => {};
    flushSync(() =>
      root.render(
        mode === "month" ? (
          <MonthGrid anchor={anchors.month} items={items} timeZone={timeZone} now={now} onOpen={noop} onPickDate={noop} />
        ) : (
          <TimeGrid
            dates={datesOf("week")}
            items={items}
            timeZone={timeZone}
            now={now}
            onOpen={noop}
            onCreate={noop}
            onChange={() => Promise.resolve(false)}
            onToggleTask={noop}
          />
        ),
      ),
    );
    return document.querySelectorAll(".grid-block, .grid-chip, .month-chip").length;
  },
  clear() {
    flushSync(() => root.render(null));
  },
  inTask(step, mode) {
    return new Promise((done) => setTimeout(() => done(window.__bench[step](mode)), 0));
  },
};
