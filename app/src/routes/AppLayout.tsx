import { Outlet } from "@tanstack/react-router";
import { DetailPanel } from "../details/DetailPanel";
import { OnboardingRedirect } from "../onboarding/onboardingRedirect";
import { QuickAddDialog } from "../quickAdd/QuickAddDialog";
import { ReminderNotifications } from "../reminders/useReminderNotifications";
import { ScopePrompt } from "../repeating/ScopePrompt";
import { SearchPalette } from "../search/SearchPalette";
import { useUpdateTimer } from "../settings/useUpdateTimer";
import { windowDragAttribute } from "../shell/desktop";
import { Sidebar } from "../sidebar/Sidebar";
import { TaskDragGhost } from "../today/TaskDragGhost";
import { useGlobalShortcuts } from "../ui/globalShortcuts";
import { ToastHost } from "../ui/ToastHost";

export function AppLayout() {
  useGlobalShortcuts();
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
      <TaskDragGhost />
      <ReminderNotifications />
      <OnboardingRedirect />
    </div>
  );
}
