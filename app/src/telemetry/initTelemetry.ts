// Sets up this window's telemetry: both clients as the build settings allow, the sink, page views
// from the router and, on the desktop, the usage-sharing choice mirrored to the shell.
import { isDesktop } from "../shell/native";
import { afterFirstPaint } from "./afterFirstPaint";
import type { AnalyticsClient } from "./analyticsClient";
import { readBuildSetting } from "./buildSettings";
import type { CrashReportClient } from "./crashReportClient";
import { lazyClient, type LazyClient } from "./lazyClient";
import { isSharingUsage, onShareUsageChange, tellShellShareUsage } from "./shareUsage";
import { reportAppError, setTelemetrySink, trackPageview } from "./sink";

/** The part of the router that page views need. */
export interface ResolvedRoutes {
  subscribe(event: "onResolved", listener: () => void): () => void;
  readonly state: { readonly matches: readonly { readonly routeId: string }[] };
}

let currentRouteId = "/";
let crashReports: LazyClient<CrashReportClient> | undefined;
let analytics: LazyClient<AnalyticsClient> | undefined;

// A client's code is fetched after the first paint; if sharing was turned off meanwhile, it is not
// fetched at all and the reports that waited for it are dropped.
async function startWhenPainted<Client>(start: () => Promise<Client>): Promise<Client> {
  await afterFirstPaint();
  if (!isSharingUsage()) throw new Error("usage sharing was turned off");
  return start();
}

export function initCrashReports(): boolean {
  const address = readBuildSetting(isDesktop() ? "desktopCrashReportAddress" : "browserCrashReportAddress");
  crashReports = undefined;
  if (address === undefined) return false;
  const release = readBuildSetting("crashReportRelease");
  crashReports = lazyClient(() => startWhenPainted(async () => (await import("./crashReportClient")).startCrashReportClient(address, release)));
  return true;
}

export function initAnalytics(router: ResolvedRoutes): boolean {
  const key = readBuildSetting("analyticsKey");
  const host = readBuildSetting("analyticsHost");
  analytics = undefined;
  if (key === undefined || host === undefined) return false;
  analytics = lazyClient(() =>
    startWhenPainted(async () => (await import("./analyticsClient")).startAnalyticsClient(key, host, () => currentRouteId)),
  );
  router.subscribe("onResolved", () => {
    const routeId = router.state.matches.at(-1)?.routeId;
    if (routeId !== undefined && routeId !== currentRouteId) trackPageview(routeId);
  });
  return true;
}

export function initTelemetry(router: ResolvedRoutes): void {
  currentRouteId = "/";
  initCrashReports();
  initAnalytics(router);
  setTelemetrySink({
    capture: ({ name, ...properties }) => analytics?.use((client) => client.capture(name, properties)),
    capturePageview(routeId) {
      currentRouteId = routeId;
      analytics?.use((client) => client.capture("$pageview", {}));
    },
    captureError: (summary) => crashReports?.use((client) => client.captureError(summary)),
  });
  if (isDesktop()) {
    tellShellShareUsage(isSharingUsage());
    onShareUsageChange(tellShellShareUsage);
  }
}

export function installErrorHooks(): void {
  window.addEventListener("error", (event) => reportAppError(event.error));
  window.addEventListener("unhandledrejection", (event) => reportAppError(event.reason));
}
