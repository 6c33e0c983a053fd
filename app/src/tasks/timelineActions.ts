// What a time grid or a task row asks for: open, create an event, move or resize, schedule, tick.
// Writes name only the fields they change, so a page's stale copy never reverts another window's edit.
import { useMemo } from "react";
import type { Event, Task } from "../database/entities";
import { newEvent } from "../sync/newEntities";
import type { Save } from "../sync/save";
import { useSave } from "../sync/useSave";
import { recurrenceIdOf, type TimeRange } from "../recurrence/expand";
import { saveTaskDone } from "../repeating/taskCompletion";
import { showErrorToast, showToast } from "../ui/toasts";
import { selectItem } from "../ui/uiState";
import { isCompleted, type TimelineItem } from "./dayView";
import { editOccurrence } from "./occurrenceEdit";

const defaultScheduleMs = 60 * 60_000;

export async function scheduleTask({
  task,
  start,
  end,
  timeZone,
  save,
}: {
  task: Task;
  start: number;
  end?: number;
  timeZone: string;
  save: Save;
}): Promise<void> {
  const schedule = { start, end: end ?? start + defaultScheduleMs, timeZone };
  await save.tasks([{ ...task, schedule, updatedAt: Date.now() }], { changed: ["schedule", "updatedAt"] });
}

/**
 * Ticks or unticks. Undo clears only the completion, so edits made since the tick stay and a next
 * task of a repetition stays too.
 */
export async function toggleTaskDone({ task, timeZone, save }: { task: Task; timeZone: string; save: Save }): Promise<void> {
  if (isCompleted(task)) {
    await saveTaskDone({ save, task, done: false, now: Date.now(), timeZone });
    return;
  }
  await saveTaskDone({ save, task, done: true, now: Date.now(), timeZone });
  showToast({
    message: "Task completed",
    actionLabel: "Undo",
    onAction: () => {
      const completed = { ...task, completedAt: Date.now() };
      saveTaskDone({ save, task: completed, done: false, now: Date.now(), timeZone }).catch(showErrorToast);
    },
  });
}

export interface TimelineActions {
  onOpen(item: TimelineItem): void;
  onCreate(range: TimeRange): Promise<void>;
  /** Whether the move or resize was taken; false makes the grid drop its preview. */
  onChange(item: TimelineItem, range: TimeRange): Promise<boolean>;
  onToggleTask(task: Task): Promise<void>;
}

/** The callbacks for one save, events list and zone; a failed write shows its error and takes nothing. */
export function timelineActions({
  save,
  events,
  timeZone,
}: {
  save: Save;
  events: readonly Event[] | undefined;
  timeZone: string;
}): TimelineActions {
  return {
    onOpen(item) {
      selectItem(item.selection);
    },
    async onCreate({ start, end }) {
      const event = newEvent({ title: "New event", timing: { kind: "timed", start, end, timeZone }, now: Date.now() });
      try {
        await save.events([event]);
      } catch (failure) {
        showErrorToast(failure);
        return;
      }
      selectItem({
        kind: "event",
        occurrence: { seriesId: event.id, recurrenceId: recurrenceIdOf(event.timing), event, timing: event.timing },
      });
    },
    async onChange(item, { start, end }) {
      try {
        if (item.task !== undefined) {
          await scheduleTask({ task: item.task, start, end, timeZone, save });
          return true;
        }
        if (item.selection.kind !== "event") return false;
        const { occurrence } = item.selection;
        const zone = occurrence.timing.kind === "timed" ? occurrence.timing.timeZone : timeZone;
        const outcome = await editOccurrence({
          events: events ?? [],
          occurrence,
          patch: { timing: { kind: "timed", start, end, timeZone: zone } },
          save,
        });
        return outcome === "saved";
      } catch (failure) {
        showErrorToast(failure);
        return false;
      }
    },
    async onToggleTask(task) {
      try {
        await toggleTaskDone({ task, timeZone, save });
      } catch (failure) {
        showErrorToast(failure);
      }
    },
  };
}

export function useTimelineActions({ events, timeZone }: { events: readonly Event[] | undefined; timeZone: string }): TimelineActions {
  const save = useSave();
  return useMemo(() => timelineActions({ save, events, timeZone }), [save, events, timeZone]);
}
