import { createRootRoute, createRoute, createRouter, redirect, useNavigate } from "@tanstack/react-router";
import { localTimeZone, msToDate } from "../recurrence/dates";
import { AuthCallbackPage } from "../account/AuthCallbackPage";
import { AreaPage } from "../areaPage/AreaPage";
import { CalendarPage } from "../calendar/CalendarPage";
import { NotesIndexPage, NotesPage } from "../notes/NotesPage";
import { NoteRoutePage, NoteWindowPage } from "../notes/NoteView";
import { OnboardingPage } from "../onboarding/OnboardingPage";
import { QuickAddWindow } from "../quickAdd/QuickAddWindow";
import { SettingsPage } from "../settings/SettingsPage";
import { TasksPage } from "../taskList/TasksPage";
import { TodayPage } from "../today/TodayPage";
import { TrashPage } from "../trash/TrashPage";
import { UpcomingPage } from "../upcoming/UpcomingPage";
import { AppRoot } from "./AppRoot";
import { readAuthCallbackSearch } from "./authCallbackSearch";

const rootRoute = createRootRoute({ component: AppRoot });

export const IndexRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/",
  beforeLoad: () => {
    throw redirect({ to: "/today" });
  },
});

export const TodayRouteRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/today",
  component: TodayPage,
});

export const UpcomingRouteRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/upcoming",
  component: UpcomingPage,
});

export const AreasAreaIdRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/areas/$areaId",
  component: function Area() {
    const { areaId } = AreasAreaIdRoute.useParams();
    return <AreaPage areaId={areaId} />;
  },
});

export const TasksRouteRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/tasks",
  component: TasksPage,
});

export const TrashRouteRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/trash",
  component: TrashPage,
});

export const OnboardingRouteRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/onboarding",
  component: OnboardingPage,
});

export const CalendarIndexRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/calendar/",
  beforeLoad: () => {
    throw redirect({
      to: "/calendar/$mode/$date",
      params: { mode: "week", date: msToDate(Date.now(), localTimeZone()) },
    });
  },
});

export const CalendarModeDateRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/calendar/$mode/$date",
  component: function Calendar() {
    const { mode, date } = CalendarModeDateRoute.useParams();
    return <CalendarPage mode={mode} date={date} />;
  },
});

export const NotesRouteRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/notes",
  component: NotesPage,
});

export const NotesIndexRoute = createRoute({
  getParentRoute: () => NotesRouteRoute,
  path: "/",
  component: NotesIndexPage,
});

export const NotesNoteIdRoute = createRoute({
  getParentRoute: () => NotesRouteRoute,
  path: "$noteId",
  component: function NoteRoute() {
    const { noteId } = NotesNoteIdRoute.useParams();
    const navigate = useNavigate();
    return <NoteRoutePage noteId={noteId} onTrashed={() => void navigate({ to: "/notes" })} />;
  },
});

export const SettingsTabRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/settings/$tab",
  component: function Settings() {
    const { tab } = SettingsTabRoute.useParams();
    return <SettingsPage tab={tab} />;
  },
});

export const AuthCallbackRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/auth/callback",
  validateSearch: readAuthCallbackSearch,
  component: function AuthCallback() {
    return <AuthCallbackPage search={AuthCallbackRoute.useSearch()} />;
  },
});

export const WindowQuickAddRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/window/quick-add",
  component: QuickAddWindow,
});

export const WindowNotesNoteIdRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/window/notes/$noteId",
  component: function NoteWindowRoute() {
    const { noteId } = WindowNotesNoteIdRoute.useParams();
    return <NoteWindowPage noteId={noteId} />;
  },
});

export const routeTree = rootRoute.addChildren([
  IndexRoute,
  TodayRouteRoute,
  UpcomingRouteRoute,
  AreasAreaIdRoute,
  TasksRouteRoute,
  TrashRouteRoute,
  OnboardingRouteRoute,
  CalendarIndexRoute,
  CalendarModeDateRoute,
  NotesRouteRoute.addChildren([NotesIndexRoute, NotesNoteIdRoute]),
  SettingsTabRoute,
  AuthCallbackRoute,
  WindowQuickAddRoute,
  WindowNotesNoteIdRoute,
]);

export function createAppRouter() {
  return createRouter({ routeTree });
}

export type AppRouter = ReturnType<typeof createAppRouter>;

declare module "@tanstack/react-router" {
  interface Register {
    router: AppRouter;
  }
}
