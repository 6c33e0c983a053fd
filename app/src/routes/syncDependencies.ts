import { accountSyncDependencies } from "../account/syncWiring";
import { trackEvent } from "../telemetry/sink";

/** The one wiring of every window's sync provider: the account's engine and wipe, telemetry's events. */
export const syncDependencies = accountSyncDependencies((name) => trackEvent({ name }));
