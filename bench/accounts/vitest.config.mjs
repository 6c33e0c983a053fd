// Run from app/: npx vitest run --config ../bench/accounts/vitest.config.mjs
// A plain object: this folder has no node_modules of its own, the app's serve.
import { fileURLToPath } from "node:url";

export default {
  root: fileURLToPath(new URL("../../app", import.meta.url)),
  test: {
    dir: fileURLToPath(new URL(".", import.meta.url)),
    include: ["**/*.bench.ts"],
    environment: "node",
    testTimeout: 600_000,
    hookTimeout: 120_000,
    // The benchmark collects garbage before each timed section so one section's garbage is not
    // charged to the next.
    pool: "forks",
    execArgv: ["--expose-gc"],
  },
};
