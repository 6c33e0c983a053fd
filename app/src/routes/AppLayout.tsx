import { Link, Outlet } from "@tanstack/react-router";
import { useOnboardingRedirect } from "../onboarding/onboardingRedirect";
import { QuickAddDialog } from "../quickAdd/QuickAddDialog";
import { useReminderNotifications } from "../reminders/useReminderNotifications";
import { ScopePrompt } from "../repeating/ScopePrompt";
import { useUpdateTimer } from "../settings/useUpdateTimer";
import { windowDragAttribute } from "../shell/desktop";
import { SyncStatusBadge } from "../sync/syncStatus";
import { useGlobalShortcuts } from "../ui/globalShortcuts";
import { ToastHost } from "../ui/ToastHost";
import { useSelection } from "../ui/uiState";

const sidebarLinks = [
  { to: "/today", label: "Today" },
  { to: "/upcoming", label: "Upcoming" },
  { to: "/calendar", label: "Calendar" },
  { to: "/tasks", label: "Tasks" },
  { to: "/notes", label: "Notes" },
] as const;

function Sidebar() {
  return (
    <nav className="sidebar" aria-label="Sidebar">
      <ul className="sidebar-list">
        {sidebarLinks.map((link) => (
          <li key={link.to}>
            <Link to={link.to} className="sidebar-row" activeProps={{ className: "sidebar-row is-active" }}>
              {link.label}
            </Link>
          </li>
        ))}
      </ul>
      <div className="sidebar-footer">
        <SyncStatusBadge />
        <Link
          to="/settings/$tab"
          params={{ tab: "appearance" }}
          className="sidebar-row"
          activeProps={{ className: "sidebar-row is-active" }}
        >
          Settings
        </Link>
        <Link to="/trash" className="sidebar-row" activeProps={{ className: "sidebar-row is-active" }}>
          Trash
        </Link>
      </div>
    </nav>
  );
}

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
      <QuickAddDialog />
      <ScopePrompt />
      <ToastHost />
    </div>
  );
}
