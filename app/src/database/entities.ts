// The records pages, the write path and the export work with. Times are epoch milliseconds,
// dates "YYYY-MM-DD" text; an absent optional field means "none".

export interface BaseEntity {
  id: string;
  createdAt: number;
  updatedAt: number;
  /** Present while the item is in the trash. */
  deletedAt?: number;
  /** "local" for items made on a device. */
  source: string;
  externalId?: string;
}

/** All-day dates have an exclusive end date. */
export type Timing =
  | { kind: "allDay"; startDate: string; endDate: string }
  | { kind: "timed"; start: number; end: number; timeZone: string };

export type Due = { kind: "date"; date: string } | { kind: "time"; at: number; timeZone: string };

export interface Schedule {
  start: number;
  end: number;
  timeZone: string;
}

/**
 * Known reminders keep every key they were stored with. An entry of any other shape is carried as
 * opaque JSON text so that saving the item writes it back unchanged.
 */
export type Reminder =
  | { kind: "beforeStart"; minutes: number; [key: string]: unknown }
  | { kind: "atTime"; daysBefore: number; time: string; [key: string]: unknown }
  | { kind: "opaque"; json: string };

export const eventStatuses = ["confirmed", "tentative", "cancelled"] as const;
export type EventStatus = (typeof eventStatuses)[number];

export const repeatFromValues = ["due", "completion"] as const;
export type RepeatFrom = (typeof repeatFromValues)[number];

export const linkEndTypes = ["event", "task", "note"] as const;
export type LinkEndType = (typeof linkEndTypes)[number];

export const linkKinds = ["mention", "attached"] as const;
export type LinkKind = (typeof linkKinds)[number];

export interface LinkEnd {
  type: LinkEndType;
  id: string;
}

export interface Area extends BaseEntity {
  name: string;
  color: string;
  sortKey: string;
}

export interface Event extends BaseEntity {
  areaId?: string;
  title: string;
  location?: string;
  timing: Timing;
  /** A repeat rule. */
  recurrence?: string;
  seriesId?: string;
  recurrenceId?: string;
  splitFromId?: string;
  status: EventStatus;
  reminders: Reminder[];
}

export interface Task extends BaseEntity {
  areaId?: string;
  title: string;
  completedAt?: number;
  due?: Due;
  schedule?: Schedule;
  recurrence?: string;
  repeatFrom: RepeatFrom;
  seriesId?: string;
  sortKey: string;
  reminders: Reminder[];
}

export interface Note extends BaseEntity {
  areaId?: string;
  title: string;
  isPinned: boolean;
}

export interface Link extends BaseEntity {
  areaId?: string;
  from: LinkEnd;
  to: LinkEnd;
  kind: LinkKind;
  recurrenceId?: string;
}
