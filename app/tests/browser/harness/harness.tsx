// Test-only page, built apart from the application. Modes (query "mode"):
//   app      – open the database as start-up does (tab lock, worker, migrations) and expose it, with a `Save`
//              over the local write path for seeding records;
//   contract – run the adapter contract suite on this page's adapter (desktop shell or browser).
import { createRoot } from "react-dom/client";
import { openBrowserDatabase } from "../../../src/database/browserAdapter";
import { DatabaseInUse } from "../../../src/database/DatabaseInUse";
import { openDesktopDatabase } from "../../../src/database/desktopAdapter";
import { runMigrations } from "../../../src/database/migrations";
import type { DatabaseAdapter } from "../../../src/database/types";
import { createSave, type Save } from "../../../src/sync/save";
import { writeLocal } from "../../../src/sync/writePath";
import { isDesktop } from "../../../src/shell/native";
import { runAdapterContract, type ContractResult } from "../../support/adapterContract";

declare global {
  interface Window {
    __harness?: { state: "open" | "in-another-tab" | "failed" | "done"; db?: DatabaseAdapter; save?: Save; contract?: ContractResult[]; error?: string };
  }
}

const root = createRoot(document.getElementById("root")!);
const mode = new URLSearchParams(location.search).get("mode") ?? "app";

async function openAdapter(): Promise<DatabaseAdapter | undefined> {
  if (isDesktop()) return openDesktopDatabase();
  const opened = await openBrowserDatabase();
  if (opened.ok) return opened.adapter;
  window.__harness = { state: "in-another-tab" };
  root.render(<DatabaseInUse />);
  return undefined;
}

async function start(): Promise<void> {
  try {
    const db = await openAdapter();
    if (db === undefined) return;
    if (mode === "contract") {
      const contract = await runAdapterContract(db, { failureStyle: isDesktop() ? "text" : "error", caseTimeoutMs: 60_000 });
      window.__harness = { state: "done", contract };
      root.render(
        <ul>
          {contract.map((result) => (
            <li key={result.name}>{`${result.ok ? "pass" : "FAIL"} ${result.name} ${result.message}`}</li>
          ))}
        </ul>,
      );
      return;
    }
    await runMigrations(db);
    const save = createSave(async (writes) => {
      await writeLocal(db, writes, { deviceId: "harness-device", actor: "harness" });
    });
    window.__harness = { state: "open", db, save };
    root.render(<p>database open</p>);
  } catch (failure) {
    const error = failure instanceof Error ? failure.message : String(failure);
    window.__harness = { state: "failed", error };
    root.render(<p role="alert">{error}</p>);
  }
}

void start();
