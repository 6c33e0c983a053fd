// Builds the desktop probe as one classic script, to be evaluated inside a window of the program.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";

// React pages mounted by the probe speak to the local service, as the development app does.
const { localService } = JSON.parse(readFileSync(new URL("../../../config/build-settings.json", import.meta.url), "utf8")) as {
  localService: string;
};

export default defineConfig({
  root: fileURLToPath(new URL("../..", import.meta.url)),
  logLevel: "warn",
  publicDir: false,
  define: {
    "process.env.NODE_ENV": JSON.stringify("production"),
    "import.meta.env.VITE_ORBALUNE_API_BASE_URL": JSON.stringify(`http://${localService}`),
  },
  build: {
    outDir: process.env.PROBE_OUT_DIR ?? "node_modules/.desktop-probe",
    emptyOutDir: true,
    minify: false,
    lib: {
      entry: fileURLToPath(new URL("probe.ts", import.meta.url)),
      formats: ["iife"],
      name: "orbaluneDesktopProbe",
      fileName: () => "probe.js",
    },
  },
});
