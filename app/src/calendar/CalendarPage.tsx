import { useNavigate } from "@tanstack/react-router";
import { ChevronLeft, ChevronRight } from "lucide-react";
import { useEffect, useMemo } from "react";
import { dayOf, localTimeZone } from "../recurrence/dates";
import { PageHeader } from "../rows/pageFurniture";
import { useEvents, useTasks } from "../sync/liveQuery";
import { useAreas } from "../tasks/areas";
import { dateRangeBounds, listOccurrences, toTimelineItems, type TimelineItem } from "../tasks/dayView";
import { useTimelineActions } from "../tasks/timelineActions";
import { Button, SegmentedControl } from "../ui/controls";
import { IconButton } from "../ui/IconButton";
import { selectItem } from "../ui/uiState";
import { calendarTitle, calendarView, steppedDate, viewOptions, type CalendarMode, type CalendarView } from "./calendarView";
import { MonthGrid } from "./MonthGrid";
import { TimeGrid } from "./TimeGrid";
import { useNow } from "./useNow";

const noItems: readonly TimelineItem[] = [];

/** The calendar at "/calendar/$mode/$date"; everything it shows follows the address. */
export function CalendarPage({ mode, date }: { mode: string; date: string }) {
  const navigate = useNavigate();
  const now = useNow();
  const timeZone = localTimeZone();
  const today = dayOf(now, timeZone);
  const view = useMemo(() => calendarView(mode, date, timeZone), [mode, date, timeZone]);
  const isBadAddress = view === undefined;

  const goTo = (nextMode: CalendarMode, nextDate: string | undefined, replace = false): void => {
    // A step off the edge of the showable years lands on this week, as a bad address does.
    const params = nextDate === undefined ? { mode: "week", date: today } : { mode: nextMode, date: nextDate };
    void navigate({ to: "/calendar/$mode/$date", params, replace });
  };

  // Replacing the bad address keeps it out of the history, so Back skips it.
  useEffect(() => {
    if (isBadAddress) void navigate({ to: "/calendar/$mode/$date", params: { mode: "week", date: today }, replace: true });
  }, [isBadAddress, navigate, today]);

  if (view === undefined) return null;
  return <CalendarViewPage view={view} timeZone={timeZone} now={now} today={today} goTo={goTo} />;
}

function CalendarViewPage({
  view,
  timeZone,
  now,
  today,
  goTo,
}: {
  view: CalendarView;
  timeZone: string;
  now: number;
  today: string;
  goTo(mode: CalendarMode, date: string | undefined): void;
}) {
  const events = useEvents();
  const tasks = useTasks();
  const areas = useAreas();
  const actions = useTimelineActions({ events, timeZone });
  const first = view.dates[0]!;
  const last = view.dates[view.dates.length - 1]!;
  // A fresh list on every render would drop the grid's drag previews: only the data, the dates and the zone count.
  const items = useMemo(() => {
    if (events === undefined || tasks === undefined || areas === undefined) return noItems;
    const occurrences = listOccurrences({ events, range: dateRangeBounds(first, last, timeZone), timeZone });
    return toTimelineItems({ occurrences, tasks, areas, timeZone, includeDueTasks: true });
  }, [events, tasks, areas, first, last, timeZone]);

  const pickDate = (date: string): void => {
    selectItem(undefined);
    goTo("day", date);
  };

  return (
    <section className="page calendar-page">
      <PageHeader
        title={calendarTitle(view)}
        actions={
          <>
            <SegmentedControl label="View" value={view.mode} options={viewOptions} onChange={(mode) => goTo(mode, view.date)} />
            <IconButton icon={ChevronLeft} label="Previous" onClick={() => goTo(view.mode, steppedDate(view, -1, timeZone))} />
            <Button variant="quiet" onClick={() => goTo(view.mode, today)}>
              Today
            </Button>
            <IconButton icon={ChevronRight} label="Next" onClick={() => goTo(view.mode, steppedDate(view, 1, timeZone))} />
          </>
        }
      />
      <div className="calendar-body">
        {view.mode === "month" ? (
          <MonthGrid anchor={view.date} items={items} timeZone={timeZone} now={now} onOpen={actions.onOpen} onPickDate={pickDate} />
        ) : (
          <TimeGrid
            dates={view.dates}
            items={items}
            timeZone={timeZone}
            now={now}
            onOpen={actions.onOpen}
            onCreate={actions.onCreate}
            onChange={actions.onChange}
            onToggleTask={actions.onToggleTask}
          />
        )}
      </div>
    </section>
  );
}
