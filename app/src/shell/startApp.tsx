import { RouterProvider } from "@tanstack/react-router";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { openBrowserDatabase } from "../database/browserAdapter";
import { DatabaseInUse } from "../database/DatabaseInUse";
import { DatabaseProvider } from "../database/DatabaseProvider";
import { openDesktopDatabase } from "../database/desktopAdapter";
import { runMigrations } from "../database/migrations";
import type { DatabaseAdapter } from "../database/types";
import type { AppRouter } from "../routes/routeTree";
import { initTelemetry, installErrorHooks } from "../telemetry/initTelemetry";
import { DatabaseErrorScreen } from "./DatabaseErrorScreen";
import { installWindowDragging } from "./desktop";
import { isDesktop } from "./native";
import { setPlatformAttributes } from "./platform";
import { applyTheme, storedTheme } from "./theme";

async function openDatabase(): Promise<DatabaseAdapter | "in-another-tab"> {
  if (isDesktop()) return openDesktopDatabase();
  const opened = await openBrowserDatabase();
  return opened.ok ? opened.adapter : opened.reason;
}

/** One start per page load; every failure is rendered, so it never rejects. */
export async function startApp(element: HTMLElement, router: AppRouter): Promise<void> {
  setPlatformAttributes();
  if (isDesktop()) installWindowDragging();
  // Before the database opens, so a failing open is reported too.
  initTelemetry(router);
  installErrorHooks();
  // Before anything renders, so even the error screen has the chosen theme.
  applyTheme(storedTheme());
  const root = createRoot(element);
  try {
    const db = await openDatabase();
    if (db === "in-another-tab") {
      root.render(<DatabaseInUse />);
      return;
    }
    await runMigrations(db);
    root.render(
      <StrictMode>
        <DatabaseProvider db={db}>
          <RouterProvider router={router} />
        </DatabaseProvider>
      </StrictMode>,
    );
  } catch (failure) {
    root.render(<DatabaseErrorScreen failure={failure} />);
  }
}
