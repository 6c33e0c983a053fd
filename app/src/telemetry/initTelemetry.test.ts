import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installMemoryStorage } from "../../tests/support/memoryStorage";
import { setSharingUsage } from "./shareUsage";
import { reportAppError, setTelemetrySink, trackEvent } from "./sink";
import { initTelemetry, type ResolvedRoutes } from "./initTelemetry";

// The clients themselves are the platform boundary: each records what reaches it, and when it starts.
const started = vi.hoisted(() => ({ analytics: 0, crashReports: 0, captured: [] as [string, unknown][] }));
vi.mock("./analyticsClient", () => ({
  startAnalyticsClient: () => {
    started.analytics += 1;
    return { capture: (name: string, properties: unknown) => void started.captured.push([name, properties]) };
  },
}));
vi.mock("./crashReportClient", () => ({
  startCrashReportClient: () => {
    started.crashReports += 1;
    return { captureError: (summary: unknown) => void started.captured.push(["error", summary]) };
  },
}));

function fakeRouter() {
  let listener: (() => void) | undefined;
  const router: ResolvedRoutes & { resolve(...routeIds: string[]): void } = {
    state: { matches: [] },
    subscribe: (_event, next) => {
      listener = next;
      return () => (listener = undefined);
    },
    resolve(...routeIds) {
      (router as { state: ResolvedRoutes["state"] }).state = { matches: routeIds.map((routeId) => ({ routeId })) };
      listener?.();
    },
  };
  return router;
}

// The clients' modules load through dynamic imports; their queued calls run right after.
async function settle(): Promise<void> {
  await vi.dynamicImportSettled();
  await new Promise((resume) => setTimeout(resume, 0));
}

beforeEach(() => {
  installMemoryStorage();
  Object.assign(started, { analytics: 0, crashReports: 0, captured: [] });
  vi.stubEnv("VITE_ORBALUNE_ANALYTICS_HOST", "https://events.example");
  vi.stubEnv("VITE_ORBALUNE_ANALYTICS_KEY", "phc_key");
  vi.stubEnv("VITE_ORBALUNE_BROWSER_CRASH_REPORT_ADDRESS", "https://0123@ingest.example/7");
  vi.resetModules();
});
afterEach(() => {
  vi.unstubAllEnvs();
  setTelemetrySink(undefined);
});

describe("initTelemetry", () => {
  it("sends one page view per route template, none while sharing is off, and the first new one after it is back", async () => {
    const router = fakeRouter();
    initTelemetry(router);
    router.resolve("__root__", "/notes", "/notes/$noteId");
    router.resolve("__root__", "/notes", "/notes/$noteId");
    setSharingUsage(false);
    router.resolve("__root__", "/today");
    setSharingUsage(true);
    router.resolve("__root__", "/notes", "/notes/$noteId");
    router.resolve("__root__", "/today");
    await settle();
    expect(started.captured).toEqual([
      ["$pageview", {}],
      ["$pageview", {}],
    ]);
  });

  it("starts no client while sharing is off, and each on the first report that passes", async () => {
    setSharingUsage(false);
    initTelemetry(fakeRouter());
    trackEvent({ name: "item_created", type: "task" });
    reportAppError(new TypeError("x"));
    await settle();
    expect(started).toMatchObject({ analytics: 0, crashReports: 0 });
    setSharingUsage(true);
    trackEvent({ name: "item_created", type: "task" });
    trackEvent({ name: "note_opened" });
    await settle();
    expect(started).toMatchObject({ analytics: 1, crashReports: 0 });
    expect(started.captured).toEqual([
      ["item_created", { type: "task" }],
      ["note_opened", {}],
    ]);
  });

  it("fetches no client when sharing is turned off before its start, and drops the reports that waited", async () => {
    initTelemetry(fakeRouter());
    trackEvent({ name: "item_created", type: "task" });
    setSharingUsage(false);
    await settle();
    expect(started).toMatchObject({ analytics: 0, captured: [] });
    setSharingUsage(true);
    trackEvent({ name: "note_opened" });
    await settle();
    expect(started).toMatchObject({ analytics: 1, captured: [["note_opened", {}]] });
  });

  it("with no crash-report address, errors go nowhere while usage events still go", async () => {
    vi.stubEnv("VITE_ORBALUNE_BROWSER_CRASH_REPORT_ADDRESS", "");
    initTelemetry(fakeRouter());
    reportAppError(new TypeError("x"));
    trackEvent({ name: "sync_error" });
    await settle();
    expect(started).toMatchObject({ analytics: 1, crashReports: 0, captured: [["sync_error", {}]] });
  });
});
