import { v5 as uuidV5, v7 as uuidV7 } from "uuid";

// Both namespaces are part of the shared data format: every client must derive exactly these ids.
export const EXCEPTION_NAMESPACE = "5f1c3b6e-7d52-4c0e-9a0b-2f6d8f4f3a10";
export const NEXT_TASK_NAMESPACE = "b2d4a7c1-3e8f-4a65-8c19-6d0e5f7a9b42";

/** A time-ordered id for a new row; ids made by one window increase strictly, even within one millisecond. */
export function newEntityId(): string {
  return uuidV7();
}

/** The id of the exception row that overrides one occurrence of a series, the same on every device. */
export function exceptionId(seriesId: string, recurrenceId: string): string {
  return uuidV5(`${seriesId.toLowerCase()}|${recurrenceId}`, EXCEPTION_NAMESPACE);
}

/** The id of the task that follows a completed repeating task on the given date, the same on every device. */
export function nextTaskId(seriesId: string, date: string): string {
  return uuidV5(`${seriesId.toLowerCase()}|${date}`, NEXT_TASK_NAMESPACE);
}
