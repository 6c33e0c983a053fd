import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { readFileSync } from "node:fs";

// The service's address comes from the same settings the shell's policy is made from: a release
// build speaks to the public service, every other build to the local one. Tests may point it elsewhere.
const buildSettings = JSON.parse(readFileSync(new URL("../config/build-settings.json", import.meta.url), "utf8")) as {
  serviceHost: string;
  websiteHost: string;
  localService: string;
};
const apiBaseUrl =
  process.env["VITE_ORBALUNE_API_BASE_URL"] ??
  (process.env["ORBALUNE_RELEASE"] === "1" ? `https://${buildSettings.serviceHost}` : `http://${buildSettings.localService}`);

export default defineConfig({
  plugins: [react()],
  server: { port: 5180, strictPort: true, host: "127.0.0.1" },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // The shell serves a strict script-src with hashes of whole files only: nothing may be inlined.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    // Pages load their code when first visited; their styles stay in the one sheet every page
    // starts with, so nothing a page shows depends on which pages were visited before.
    cssCodeSplit: false,
  },
  worker: { format: "es" },
  define: {
    "import.meta.env.VITE_ORBALUNE_API_BASE_URL": JSON.stringify(apiBaseUrl),
    "import.meta.env.VITE_ORBALUNE_WEBSITE_URL": JSON.stringify(`https://${buildSettings.websiteHost}`),
  },
});
