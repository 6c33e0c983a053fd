// The Vitest settings every benchmark folder shares. Run a folder from app/ (its node_modules
// serve the benchmarks too): npx vitest run --config ../bench/<folder>/vitest.config.mjs
import { fileURLToPath } from "node:url";

/** Settings for the `*.bench.ts` files of the folder whose config module is `configUrl`. */
export function benchConfig(configUrl) {
  return {
    root: fileURLToPath(new URL("../../app", configUrl)),
    test: {
      dir: fileURLToPath(new URL(".", configUrl)),
      include: ["**/*.bench.ts"],
      environment: "node",
      testTimeout: 900_000,
      hookTimeout: 300_000,
      // Benchmarks collect garbage before each timed section, so one section's garbage is not
      // charged to the next, and memory figures need collections on demand.
      pool: "forks",
      execArgv: ["--expose-gc"],
    },
  };
}
