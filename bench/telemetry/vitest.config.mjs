// Run from app/: npx vitest run --config ../bench/telemetry/vitest.config.mjs
import { benchConfig } from "../vitest.shared.mjs";

export default benchConfig(import.meta.url);
