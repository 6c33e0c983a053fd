import { Link, useRouterState } from "@tanstack/react-router";
import type { LucideIcon } from "lucide-react";
import { Calendar, FileText, Layers, ListChecks, Plus, Search, Settings, Sun, Trash2 } from "lucide-react";
import { useId, useMemo, useState, type ReactNode } from "react";
import { useNotes } from "../notes/useNotes";
import { localTimeZone, msToDate } from "../recurrence/dates";
import { isMacUserAgent } from "../shell/platform";
import { SyncStatusBadge } from "../sync/syncStatus";
import { useSave } from "../sync/useSave";
import { areaColor, createArea, useAreas } from "../tasks/areas";
import { NewAreaForm } from "../tasks/NewAreaForm";
import { Icon } from "../ui/controls";
import { IconButton } from "../ui/IconButton";
import { Popover } from "../ui/Popover";
import { showErrorToast } from "../ui/toasts";
import { setPaletteOpen } from "../ui/uiState";
import { isPathWithin } from "./sidebarPaths";
import "./sidebar.css";

function useCurrentPath(): string {
  return useRouterState({ select: (state) => state.location.pathname });
}

/** A row's look and its highlight; `section` is the path whose pages count as this row's. */
function rowClass(currentPath: string, section: string): string {
  return isPathWithin(currentPath, section) ? "sidebar-row sidebar-active" : "sidebar-row";
}

/** The rows highlight by section themselves; the router's own "active" class is left off. */
const ownHighlight = { activeProps: {} };

function RowLabel({ children }: { children: ReactNode }) {
  return <span className="sidebar-label">{children}</span>;
}

function MainLinks({ currentPath }: { currentPath: string }) {
  const today = msToDate(Date.now(), localTimeZone());
  const plain: { to: "/today" | "/upcoming" | "/tasks" | "/notes"; label: string; icon: LucideIcon }[] = [
    { to: "/today", label: "Today", icon: Sun },
    { to: "/upcoming", label: "Upcoming", icon: Layers },
  ];
  const after: typeof plain = [
    { to: "/tasks", label: "Tasks", icon: ListChecks },
    { to: "/notes", label: "Notes", icon: FileText },
  ];
  const plainLink = (link: (typeof plain)[number]) => (
    <li key={link.to}>
      <Link to={link.to} {...ownHighlight} className={rowClass(currentPath, link.to)}>
        <Icon icon={link.icon} />
        <RowLabel>{link.label}</RowLabel>
      </Link>
    </li>
  );
  return (
    <ul className="sidebar-list">
      {plain.map(plainLink)}
      <li>
        {/* Any calendar page counts, whichever view and day it shows. */}
        <Link to="/calendar/$mode/$date" params={{ mode: "week", date: today }} {...ownHighlight} className={rowClass(currentPath, "/calendar")}>
          <Icon icon={Calendar} />
          <RowLabel>Calendar</RowLabel>
        </Link>
      </li>
      {after.map(plainLink)}
    </ul>
  );
}

function NewAreaButton() {
  const save = useSave();
  const [isOpen, setOpen] = useState(false);
  return (
    <Popover isOpen={isOpen} onOpenChange={setOpen} trigger={<IconButton icon={Plus} label="New area" className="sidebar-add" />}>
      <NewAreaForm
        submitLabel="Create area"
        onSubmit={({ name, color }) => {
          setOpen(false);
          createArea({ name, color, save }).catch(showErrorToast);
        }}
      />
    </Popover>
  );
}

/** A headed group of rows; `action` sits at the heading's end. */
function SidebarGroup({ heading, action, children }: { heading: string; action?: ReactNode; children: ReactNode }) {
  const headingId = useId();
  return (
    <section className="sidebar-group" aria-labelledby={headingId}>
      <div className="sidebar-heading">
        <h2 id={headingId} className="sidebar-heading-text">
          {heading}
        </h2>
        {action}
      </div>
      <ul className="sidebar-list">{children}</ul>
    </section>
  );
}

function AreaLinks({ currentPath }: { currentPath: string }) {
  const areas = useAreas() ?? [];
  return (
    <SidebarGroup heading="Areas" action={<NewAreaButton />}>
      {areas.map((area) => (
        <li key={area.id}>
          <Link to="/areas/$areaId" params={{ areaId: area.id }} {...ownHighlight} className={rowClass(currentPath, `/areas/${area.id}`)}>
            <span className="sidebar-dot" style={{ background: areaColor(area.color) }} aria-hidden="true" />
            <RowLabel>{area.name}</RowLabel>
          </Link>
        </li>
      ))}
    </SidebarGroup>
  );
}

function PinnedLinks({ currentPath }: { currentPath: string }) {
  const notes = useNotes();
  const pinned = useMemo(() => (notes ?? []).filter((note) => note.isPinned && note.deletedAt === undefined), [notes]);
  if (pinned.length === 0) return null;
  return (
    <SidebarGroup heading="Pinned">
      {pinned.map((note) => (
        <li key={note.id}>
          <Link to="/notes/$noteId" params={{ noteId: note.id }} {...ownHighlight} className={rowClass(currentPath, `/notes/${note.id}`)}>
            <Icon icon={FileText} />
            <RowLabel>{note.title === "" ? "Untitled" : note.title}</RowLabel>
          </Link>
        </li>
      ))}
    </SidebarGroup>
  );
}

/** The main window's navigation column. */
export function Sidebar() {
  const currentPath = useCurrentPath();
  const isMac = isMacUserAgent();
  return (
    <nav className="sidebar" aria-label="Main">
      <button
        type="button"
        className="sidebar-row sidebar-search"
        aria-keyshortcuts={isMac ? "Meta+K" : "Control+K"}
        onClick={() => setPaletteOpen(true)}
      >
        <Icon icon={Search} />
        <RowLabel>Search</RowLabel>
        <kbd className="sidebar-hint">{isMac ? "⌘K" : "Ctrl+K"}</kbd>
      </button>
      <MainLinks currentPath={currentPath} />
      <AreaLinks currentPath={currentPath} />
      <PinnedLinks currentPath={currentPath} />
      <div className="sidebar-footer">
        <SyncStatusBadge />
        <ul className="sidebar-list">
          <li>
            {/* Every settings tab counts, not only the one the row opens. */}
            <Link to="/settings/$tab" params={{ tab: "appearance" }} {...ownHighlight} className={rowClass(currentPath, "/settings")}>
              <Icon icon={Settings} />
              <RowLabel>Settings</RowLabel>
            </Link>
          </li>
          <li>
            <Link to="/trash" {...ownHighlight} className={rowClass(currentPath, "/trash")}>
              <Icon icon={Trash2} />
              <RowLabel>Trash</RowLabel>
            </Link>
          </li>
        </ul>
      </div>
    </nav>
  );
}
