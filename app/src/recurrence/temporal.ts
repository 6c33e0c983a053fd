import { Temporal as EngineOrPolyfill } from "temporal-polyfill";
import { Temporal as PolyfillOnly } from "temporal-polyfill/implementation";

// The engine's own Temporal when it has one, the polyfill otherwise. Development and test runs may set
// ORBALUNE_TEMPORAL=polyfill to force the polyfill, so both code paths get exercised on engines that ship Temporal.
const forcePolyfill = import.meta.env.DEV && import.meta.env["ORBALUNE_TEMPORAL"] === "polyfill";

export const Temporal: typeof PolyfillOnly = forcePolyfill ? PolyfillOnly : (EngineOrPolyfill as typeof PolyfillOnly);

export type TemporalSource = "engine" | "polyfill";

export const temporalSource: TemporalSource = Temporal === PolyfillOnly ? "polyfill" : "engine";
