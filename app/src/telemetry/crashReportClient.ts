// The web crash-report client, in a module of its own so that its code is fetched only on first use.
import { captureException, init, type BrowserOptions, type ErrorEvent } from "@sentry/browser";
import { scrubErrorEvent } from "./scrubErrorEvent";
import { isSharingUsage } from "./shareUsage";
import type { ErrorSummary } from "./sink";

// The page's own hooks report errors through the usage-sharing check; the client's handlers and
// wrapped callbacks would report them a second time on their own, and sessions are traffic of
// their own that no report asked for.
const replacedIntegrations = new Set(["GlobalHandlers", "BrowserApiErrors", "Breadcrumbs", "Console", "BrowserSession"]);

export function crashReportOptions(address: string, release: string | undefined): BrowserOptions {
  return {
    dsn: address,
    ...(release === undefined ? {} : { release }),
    environment: "production",
    dataCollection: {
      userInfo: false,
      cookies: false,
      httpHeaders: false,
      httpBodies: [],
      urlQueryParams: false,
      databaseQueryData: false,
    },
    sendClientReports: false,
    replaysSessionSampleRate: 0,
    replaysOnErrorSampleRate: 0,
    integrations: (defaults) => defaults.filter((integration) => !replacedIntegrations.has(integration.name)),
    beforeBreadcrumb: () => null,
    beforeSend: (event: ErrorEvent) => (isSharingUsage() ? scrubErrorEvent(event) : null),
  };
}

export interface CrashReportClient {
  captureError(summary: ErrorSummary): void;
}

export function startCrashReportClient(address: string, release: string | undefined): CrashReportClient {
  init(crashReportOptions(address, release));
  return {
    captureError(summary) {
      const error = new Error();
      error.name = summary.name;
      error.stack = summary.stack === undefined ? "" : `${summary.name}\n${summary.stack}`;
      captureException(error);
    },
  };
}
