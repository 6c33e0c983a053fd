// Test-only page: the time grid alone, with callbacks the test scripts. Items are given as plain records;
// every change of the onChange promises is up to the test, so it can answer late, twice, or not at all.
import "../../../src/ui/tokens.css";
import "../../../src/ui/kit.css";
import { useSyncExternalStore } from "react";
import { createRoot } from "react-dom/client";
import type { Task } from "../../../src/database/entities";
import { TimeGrid } from "../../../src/calendar/TimeGrid";
import type { TimelineItem } from "../../../src/calendar/timelineItem";
import { useNow } from "../../../src/calendar/useNow";

export interface ItemSpec {
  key: string;
  kind?: "event" | "task";
  title: string;
  start: number;
  end: number;
  isAllDay?: boolean;
  isRecurring?: boolean;
  isDone?: boolean;
}

interface PendingChange {
  key: string;
  start: number;
  end: number;
  answer(value: boolean | "reject"): void;
}

declare global {
  interface Window {
    __grid: {
      log: string[];
      pending: PendingChange[];
      renders: number;
      setItems(items: ItemSpec[]): void;
      setDates(dates: string[]): void;
    };
  }
}

const params = new URLSearchParams(location.search);
const timeZone = params.get("zone") ?? "Europe/Berlin";
let state = { items: [] as TimelineItem[], dates: (params.get("dates") ?? "2026-03-09").split(",") };
const listeners = new Set<() => void>();
const update = (next: Partial<typeof state>): void => {
  state = { ...state, ...next };
  for (const listener of listeners) listener();
};

function toItem(spec: ItemSpec): TimelineItem {
  const kind = spec.kind ?? "event";
  const task = kind === "task" ? ({ id: spec.key, title: spec.title } as Task) : undefined;
  return {
    key: spec.key,
    kind,
    title: spec.title,
    color: "var(--sys-blue)",
    start: spec.start,
    end: spec.end,
    isAllDay: spec.isAllDay ?? false,
    isRecurring: spec.isRecurring ?? false,
    isDone: spec.isDone ?? false,
    task,
    selection: { kind: "task", taskId: spec.key },
  };
}

window.__grid = {
  log: [],
  pending: [],
  renders: 0,
  setItems: (items) => update({ items: items.map(toItem) }),
  setDates: (dates) => update({ dates }),
};
const record = (entry: string): void => {
  window.__grid.log.push(entry);
};

function Harness() {
  const current = useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    () => state,
  );
  const now = useNow();
  window.__grid.renders += 1;
  return (
    <TimeGrid
      dates={current.dates}
      items={current.items}
      timeZone={timeZone}
      now={now}
      onOpen={(item) => record(`open ${item.key}`)}
      onCreate={({ start, end }) => record(`create ${start} ${end}`)}
      onChange={(item, { start, end }) => {
        record(`change ${item.key} ${start} ${end}`);
        return new Promise<boolean>((resolve, reject) => {
          window.__grid.pending.push({
            key: item.key,
            start,
            end,
            answer: (value) => (value === "reject" ? reject(new Error("save failed")) : resolve(value)),
          });
        });
      }}
      onToggleTask={(task) => record(`toggle ${task.id}`)}
    />
  );
}

createRoot(document.getElementById("root")!).render(<Harness />);
