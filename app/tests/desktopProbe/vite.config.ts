// Builds the desktop probe as one classic script, to be evaluated inside a window of the program.
import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";

export default defineConfig({
  root: fileURLToPath(new URL("../..", import.meta.url)),
  logLevel: "warn",
  publicDir: false,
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
