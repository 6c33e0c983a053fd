// What of a web crash report may leave the page: the error's type and frames, never its message,
// the page's address, the user or the trail of earlier activity.

export interface CrashEvent {
  message?: unknown;
  logentry?: unknown;
  request?: unknown;
  user?: unknown;
  breadcrumbs?: unknown;
  extra?: unknown;
  transaction?: unknown;
  exception?: { values?: readonly object[] };
}

export function scrubErrorEvent<Event extends CrashEvent>(event: Event): Event {
  const { message, logentry, request, user, breadcrumbs, extra, transaction, ...kept } = event;
  const copy = { ...kept } as Event;
  if (event.exception !== undefined) {
    const values = event.exception.values?.map((entry) => {
      const { value, ...rest } = entry as { value?: unknown };
      return rest;
    });
    copy.exception = values === undefined ? { ...event.exception } : { ...event.exception, values };
  }
  return copy;
}
