import { RouterProvider } from "@tanstack/react-router";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { DatabaseInUse } from "../database/DatabaseInUse";
import { DatabaseProvider } from "../database/DatabaseProvider";
import { openDesktopDatabase } from "../database/desktopAdapter";
import { runMigrations } from "../database/migrations";
import type { DatabaseAdapter } from "../database/types";
import type { AppRouter } from "../routes/routeTree";
import { initTelemetry, installErrorHooks } from "../telemetry/initTelemetry";
import { readTodayEarly } from "../today/preloadToday";
import { DatabaseErrorScreen } from "./DatabaseErrorScreen";
import { installWindowDragging } from "./desktop";
import { isDesktop } from "./native";
import { setPlatformAttributes } from "./platform";
import { applyTheme, storedTheme } from "./theme";

/** The page's database with its schema brought up to date. */
async function openDatabase(): Promise<DatabaseAdapter | "in-another-tab"> {
  if (isDesktop()) return openDesktopDatabase(undefined, runMigrations);
  // The desktop program never loads the browser's database code.
  const { openBrowserDatabase } = await import("../database/browserAdapter");
  const opened = await openBrowserDatabase();
  if (!opened.ok) return opened.reason;
  await runMigrations(opened.adapter);
  return opened.adapter;
}

function reportToPage(error: unknown): void {
  if (typeof globalThis.reportError === "function") globalThis.reportError(error);
  else console.error(error);
}

/**
 * The page is starting until the user first acts in it. A render error before then means the
 * application never came up, wherever in the tree it happened: the router's own error view, or
 * the blank page of an error no boundary caught, would hide what start-up promises to show.
 */
function watchStartup(): { isStarting(): boolean; end(): void } {
  let starting = true;
  const end = (): void => {
    starting = false;
    window.removeEventListener("pointerdown", end, true);
    window.removeEventListener("keydown", end, true);
  };
  window.addEventListener("pointerdown", end, true);
  window.addEventListener("keydown", end, true);
  return { isStarting: () => starting, end };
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
  const startup = watchStartup();
  const failStartup = (failure: unknown): void => {
    startup.end();
    // Rendered once React has finished the commit that reported the error.
    queueMicrotask(() => root.render(<DatabaseErrorScreen failure={failure} />));
  };
  // React 19 hands render errors to these callbacks rather than to the try below.
  const root = createRoot(element, {
    onCaughtError(error) {
      if (startup.isStarting()) failStartup(error);
      else console.error(error);
    },
    onUncaughtError(error) {
      if (startup.isStarting()) failStartup(error);
      else reportToPage(error);
    },
  });
  try {
    const opening = openDatabase();
    // Once the database's first commands are sent, the page waits on them with nothing to do.
    setTimeout(readTodayEarly, 0);
    const db = await opening;
    if (db === "in-another-tab") {
      root.render(<DatabaseInUse />);
      return;
    }
    root.render(
      <StrictMode>
        <DatabaseProvider db={db}>
          <RouterProvider router={router} context={{ db }} />
        </DatabaseProvider>
      </StrictMode>,
    );
  } catch (failure) {
    root.render(<DatabaseErrorScreen failure={failure} />);
  }
}
