// The analytics client, in a module of its own so that its code is fetched only on first use. The
// build without external loading never fetches scripts from the analytics service.
import posthog from "posthog-js/no-external";
import type { PostHogConfig, Properties } from "posthog-js";
import { isSharingUsage } from "./shareUsage";

// Addresses and titles can carry record ids and the user's words; only the route template goes.
const removedExactly = new Set([
  "$current_url",
  "$pathname",
  "$referrer",
  "$referring_domain",
  "$session_entry_url",
  "$session_entry_pathname",
  "$session_entry_referrer",
  "$session_entry_referring_domain",
  "title",
  "$title",
]);
const removedByPrefix = ["$initial_", "$session_entry_"];

export function sanitizeProperties(properties: Properties, routeId: string, origin: string): Properties {
  const copy: Properties = {};
  for (const [key, value] of Object.entries(properties)) {
    if (removedExactly.has(key) || removedByPrefix.some((prefix) => key.startsWith(prefix)) || key.includes("referr")) continue;
    copy[key] = value;
  }
  copy["$pathname"] = routeId;
  copy["$current_url"] = origin + routeId;
  return copy;
}

export function analyticsOptions(host: string, currentRouteId: () => string): Partial<PostHogConfig> {
  return {
    api_host: host,
    autocapture: false,
    capture_pageview: false,
    capture_pageleave: false,
    capture_dead_clicks: false,
    capture_performance: false,
    capture_exceptions: false,
    capture_heatmaps: false,
    rageclick: false,
    disable_session_recording: true,
    disable_surveys: true,
    disable_surveys_automatic_display: true,
    disable_product_tours: true,
    disable_conversations: true,
    disable_web_experiments: true,
    // Flags and remote configuration are background requests no report asked for.
    advanced_disable_flags: true,
    disable_external_dependency_loading: true,
    person_profiles: "identified_only",
    persistence: "localStorage",
    save_referrer: false,
    save_campaign_params: false,
    // One request per event, so nothing waits in a queue when sharing is turned off.
    request_batching: false,
    sanitize_properties: (properties) => sanitizeProperties(properties, currentRouteId(), window.location.origin),
    before_send: (event) => (isSharingUsage() ? event : null),
  };
}

export interface AnalyticsClient {
  capture(name: string, properties: Record<string, unknown>): void;
}

export function startAnalyticsClient(key: string, host: string, currentRouteId: () => string): AnalyticsClient {
  const client = posthog.init(key, analyticsOptions(host, currentRouteId)) ?? posthog;
  return { capture: (name, properties) => void client.capture(name, properties) };
}
