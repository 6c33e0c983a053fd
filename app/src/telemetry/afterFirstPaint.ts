// The telemetry clients' code is fetched and started only once the page has painted its first
// content and gone idle, so neither competes with the first paint; the first reports wait in the
// clients' queues meanwhile. A page that never paints still reports, a little later.
const latestStartMs = 10_000;
const idleTimeoutMs = 2_000;

let firstPaint: Promise<void> | undefined;

function whenIdle(run: () => void): void {
  if (typeof requestIdleCallback === "function") requestIdleCallback(run, { timeout: idleTimeoutMs });
  else setTimeout(run, 0);
}

export function afterFirstPaint(): Promise<void> {
  firstPaint ??= new Promise((resolve) => {
    // Where paint timing is not known (a test runner, an older engine) nothing is waited for.
    if (typeof PerformanceObserver === "undefined" || !PerformanceObserver.supportedEntryTypes?.includes("paint")) {
      resolve();
      return;
    }
    let settled = false;
    const settle = () => {
      if (settled) return;
      settled = true;
      observer.disconnect();
      clearTimeout(latest);
      whenIdle(() => resolve());
    };
    const observer = new PerformanceObserver((entries) => {
      if (entries.getEntriesByName("first-contentful-paint").length > 0) settle();
    });
    const latest = setTimeout(settle, latestStartMs);
    observer.observe({ type: "paint", buffered: true });
  });
  return firstPaint;
}
