// Test-only page: the item rows, page furniture, add row and new-area form with recording
// callbacks, and the timeline actions hook over a recording write, in a fixed zone and day.
import "../../../src/ui/tokens.css";
import "../../../src/ui/kit.css";
import { useState } from "react";
import { createRoot } from "react-dom/client";
import type { Event, Task } from "../../../src/database/entities";
import type { DatabaseAdapter } from "../../../src/database/types";
import { dateTimeToMs } from "../../../src/recurrence/dates";
import { AddRow } from "../../../src/rows/AddRow";
import { EventRow, TaskRow } from "../../../src/rows/ItemRows";
import { EmptyLine, ListGroup, PageHeader } from "../../../src/rows/pageFurniture";
import type { SyncEngine } from "../../../src/sync/engine";
import { ServicesProvider } from "../../../src/sync/ServicesProvider";
import { areaColor } from "../../../src/tasks/areas";
import { NewAreaForm } from "../../../src/tasks/NewAreaForm";
import { useTimelineActions, type TimelineActions } from "../../../src/tasks/timelineActions";
import { ToastHost } from "../../../src/ui/ToastHost";

declare global {
  interface Window {
    __rows: {
      log: string[];
      /** How the next add answers: at once, with a failure, or after 300 ms. */
      addAnswer: "resolve" | "reject" | "slow";
      writes: number;
      actionsSeen: TimelineActions[];
      rerender(): void;
      replaceEvents(): void;
    };
  }
}

const zone = "Europe/Berlin";
const today = "2026-03-10";
const at = (date: string, time: string) => dateTimeToMs(date, time, zone);
const record = (entry: string): void => {
  window.__rows.log.push(entry);
};

const base = { createdAt: 1, updatedAt: 1, source: "local", reminders: [], repeatFrom: "due" as const, sortKey: "" };
const tasks: Task[] = [
  { ...base, id: "overdue", title: "Overdue, due at a time", due: { kind: "time", at: at("2026-03-09", "21:30"), timeZone: zone } },
  { ...base, id: "done", title: "Done long ago", due: { kind: "date", date: "2026-03-01" }, completedAt: at(today, "08:00") },
  { ...base, id: "selected", title: "Selected, due today", due: { kind: "date", date: today } },
  { ...base, id: "tokyo", title: "<b>Due in Tokyo</b>", due: { kind: "time", at: Date.parse("2026-03-10T00:30:00Z"), timeZone: "Asia/Tokyo" } },
];
const series: Event = {
  id: "series", title: "Stand-up", status: "confirmed", reminders: [], createdAt: 1, updatedAt: 1, source: "local",
  recurrence: "FREQ=DAILY", timing: { kind: "timed", start: at(today, "09:30"), end: at(today, "09:45"), timeZone: zone },
};
const occurrence = { seriesId: "series", recurrenceId: "2026-03-10T08:30:00Z", event: series, timing: series.timing };
const allDay = { kind: "allDay" as const, startDate: today, endDate: "2026-03-11" };
const single: Event = { ...series, id: "single", title: "Holiday", recurrence: undefined, timing: allDay };

const fakeDb = {} as DatabaseAdapter;
const fakeSync = {
  write: async () => {
    window.__rows.writes += 1;
  },
} as unknown as SyncEngine;

function ActionsProbe() {
  const [, setTick] = useState(0);
  const [events, setEvents] = useState<Event[]>([series]);
  const actions = useTimelineActions({ events, timeZone: zone });
  window.__rows.actionsSeen.push(actions);
  window.__rows.rerender = () => setTick((tick) => tick + 1);
  window.__rows.replaceEvents = () => setEvents([series]);
  return null;
}

function Rows() {
  return (
    <div className="page" style={{ width: 520 }}>
      <PageHeader title="Rows" subtitle="Tue, March 10" />
      <div className="page-column">
        <AddRow
          placeholder="Add a task for today"
          onAdd={(text) => {
            record(`add ${JSON.stringify(text)}`);
            const answer = window.__rows.addAnswer;
            if (answer === "reject") return Promise.reject(new Error("disk full"));
            if (answer === "slow") return new Promise((done) => setTimeout(done, 300));
            return Promise.resolve();
          }}
        />
        <ListGroup title="Tasks" count={tasks.length}>
          {tasks.map((task) => (
            <TaskRow
              key={task.id}
              task={task}
              timeZone={zone}
              today={today}
              shouldShowDate={true}
              isSelected={task.id === "selected"}
              onToggle={(toggled) => record(`toggle ${toggled.id}`)}
              onOpen={(opened) => record(`open ${opened.id}`)}
            />
          ))}
        </ListGroup>
        <ListGroup title="Hidden dates" count={1}>
          <TaskRow task={tasks[0]!} timeZone={zone} today={today} shouldShowDate={false} isSelected={false} onToggle={() => {}} onOpen={() => {}} />
        </ListGroup>
        <ListGroup title="Events" count={2}>
          <EventRow occurrence={occurrence} color={areaColor("green")} timeZone={zone} isSelected={false} onOpen={() => record("open event")} />
          <EventRow
            occurrence={{ seriesId: "single", recurrenceId: today, event: single, timing: allDay }}
            color={areaColor("url(x)")}
            timeZone={zone}
            isSelected={true}
            onOpen={() => record("open single")}
          />
        </ListGroup>
        <ListGroup title="Nothing" count={0}>
          <EmptyLine>Nothing here.</EmptyLine>
        </ListGroup>
        <div style={{ marginTop: 16 }}>
          <NewAreaForm
            submitLabel="Create area"
            onSubmit={({ name, color }) => {
              record(`area ${JSON.stringify(name)} ${color}`);
              return new Promise((done) => setTimeout(done, 300));
            }}
          />
        </div>
      </div>
      <ServicesProvider services={{ db: fakeDb, sync: fakeSync }}>
        <ActionsProbe />
      </ServicesProvider>
      <ToastHost />
    </div>
  );
}

window.__rows = { log: [], addAnswer: "resolve", writes: 0, actionsSeen: [], rerender: () => {}, replaceEvents: () => {} };
createRoot(document.getElementById("root")!).render(<Rows />);
