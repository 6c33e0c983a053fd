// New events and tasks as pages create them: a fresh time-ordered id and the usual defaults.
import type { Due, Event, Task, Timing } from "../database/entities";
import { newEntityId } from "../recurrence/ids";

export function newEvent({
  areaId,
  title,
  location,
  timing,
  recurrence,
  now,
}: {
  areaId?: string;
  title: string;
  location?: string;
  timing: Timing;
  recurrence?: string;
  now: number;
}): Event {
  return {
    id: newEntityId(),
    areaId,
    title,
    location,
    timing,
    recurrence,
    status: "confirmed",
    reminders: [],
    createdAt: now,
    updatedAt: now,
    source: "local",
  };
}

export function newTask({
  areaId,
  title,
  due,
  recurrence,
  now,
}: {
  areaId?: string;
  title: string;
  due?: Due;
  recurrence?: string;
  now: number;
}): Task {
  return {
    id: newEntityId(),
    areaId,
    title,
    due,
    recurrence,
    repeatFrom: "due",
    sortKey: String(now).padStart(15, "0"),
    reminders: [],
    createdAt: now,
    updatedAt: now,
    source: "local",
  };
}
