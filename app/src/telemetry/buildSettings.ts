// Telemetry settings compiled into the bundle. Development and CI builds have none of them, so
// both clients stay off there; a release build (or a test build) supplies them.
export type BuildSettingName =
  | "analyticsHost"
  | "analyticsKey"
  | "desktopCrashReportAddress"
  | "browserCrashReportAddress"
  | "crashReportRelease";

// Each read names its variable in full, so the bundler can put the value in its place.
const compiled: Record<BuildSettingName, () => unknown> = {
  analyticsHost: () => import.meta.env["VITE_ORBALUNE_ANALYTICS_HOST"],
  analyticsKey: () => import.meta.env["VITE_ORBALUNE_ANALYTICS_KEY"],
  desktopCrashReportAddress: () => import.meta.env["VITE_ORBALUNE_DESKTOP_CRASH_REPORT_ADDRESS"],
  browserCrashReportAddress: () => import.meta.env["VITE_ORBALUNE_BROWSER_CRASH_REPORT_ADDRESS"],
  crashReportRelease: () => import.meta.env["VITE_ORBALUNE_CRASH_REPORT_RELEASE"],
};

/** The setting when it is a non-empty text, else undefined. */
export function readBuildSetting(name: BuildSettingName): string | undefined {
  const value = compiled[name]();
  return typeof value === "string" && value !== "" ? value : undefined;
}
