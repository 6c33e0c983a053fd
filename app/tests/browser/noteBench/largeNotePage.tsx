// Benchmark page (bench/notes): the 1 MB note opened and typed in, on SQLite in this tab.
import "../../../src/ui/tokens.css";
import "../../../src/notes/notes.css";
import { openBrowserDatabase } from "../../../src/database/browserAdapter";
import { runMigrations } from "../../../src/database/migrations";
import { createLargeNoteBench, type LargeNoteBench } from "./largeNoteBench";

declare global {
  interface Window {
    __largeNote: Promise<LargeNoteBench>;
  }
}

window.__largeNote = (async () => {
  const opened = await openBrowserDatabase();
  if (!opened.ok) throw new Error(`database: ${opened.reason}`);
  await runMigrations(opened.adapter);
  return createLargeNoteBench(opened.adapter, document.getElementById("root")!);
})();
