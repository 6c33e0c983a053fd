import { Outlet } from "@tanstack/react-router";
import { useOnboardingRedirect } from "../onboarding/onboardingRedirect";
import { QuickAddDialog } from "../quickAdd/QuickAddDialog";
import { useReminderNotifications } from "../reminders/useReminderNotifications";
import { ScopePrompt } from "../repeating/ScopePrompt";
import { SearchPalette } from "../search/SearchPalette";
import { useUpdateTimer } from "../settings/useUpdateTimer";
import { windowDragAttribute } from "../shell/desktop";
import { Sidebar } from "../sidebar/Sidebar";
import { useGlobalShortcuts } from "../ui/globalShortcuts";
import { ToastHost } from "../ui/ToastHost";
import { useSelection } from "../ui/uiState";

/** The detail panel's place beside every page; it opens for a selection. */
function DetailPanel() {
  const selection = useSelection();
  if (selection === undefined) return null;
  return <aside className="detail-panel" aria-label="Details" />;
}

export function AppLayout() {
  useGlobalShortcuts();
  useOnboardingRedirect();
  useReminderNotifications();
  useUpdateTimer();
  return (
    <div className="app">
      <div className="titlebar-drag" {...{ [windowDragAttribute]: "" }} />
      <Sidebar />
      <div className="app-panel">
        <main className="app-main">
          <Outlet />
        </main>
        <DetailPanel />
      </div>
      <SearchPalette />
      <QuickAddDialog />
      <ScopePrompt />
      <ToastHost />
    </div>
  );
}
