// The one way the rest of the application reports: usage events, page views and uncaught errors.
// Every report is checked against the usage-sharing choice at the moment it is made.
import { isSharingUsage } from "./shareUsage";

export interface UsageEvent {
  name: string;
  [property: string]: unknown;
}

export interface ErrorSummary {
  name: string;
  stack?: string;
}

export interface TelemetrySink {
  capture(event: UsageEvent): void;
  capturePageview(routeId: string): void;
  captureError(summary: ErrorSummary): void;
}

let sink: TelemetrySink | undefined;

export function setTelemetrySink(next: TelemetrySink | undefined): void {
  sink = next;
}

function openSink(): TelemetrySink | undefined {
  return sink !== undefined && isSharingUsage() ? sink : undefined;
}

export function trackEvent(event: UsageEvent): void {
  openSink()?.capture(event);
}

export function trackPageview(routeId: string): void {
  openSink()?.capturePageview(routeId);
}

const frameLine = /^\s+at\s|^\S*@.+:\d+:\d+$/;

/** Keeps only stack frame lines, so a message that an engine writes into the stack is dropped. */
export function stackLines(stack: string | undefined): string | undefined {
  if (stack === undefined) return undefined;
  return stack
    .split("\n")
    .filter((line) => frameLine.test(line))
    .join("\n");
}

export function reportAppError(thrown: unknown): void {
  const target = openSink();
  if (target === undefined) return;
  if (thrown instanceof Error) {
    const stack = stackLines(typeof thrown.stack === "string" ? thrown.stack : undefined);
    target.captureError(stack === undefined ? { name: thrown.name } : { name: thrown.name, stack });
  } else {
    target.captureError({ name: "NonError" });
  }
}
