import {
  createRootRouteWithContext,
  createRoute,
  createRouter,
  lazyRouteComponent,
  redirect,
  useNavigate,
} from "@tanstack/react-router";
import type { ReactNode } from "react";
import { localTimeZone, msToDate } from "../recurrence/dates";
import { AuthCallbackPage } from "../account/AuthCallbackPage";
import type { DatabaseAdapter } from "../database/types";
import { preloadToday } from "../today/preloadToday";
import { TodayPage } from "../today/TodayPage";
import { AppRoot } from "./AppRoot";
import { readAuthCallbackSearch } from "./authCallbackSearch";

// Today is the page a start shows; every other page's code (the note editor's above all) loads
// when its route is first visited, and the router fetches it before it draws the route.
const UpcomingPage = lazyRouteComponent(() => import("../upcoming/UpcomingPage"), "UpcomingPage");
const AreaPage = lazyRouteComponent(() => import("../areaPage/AreaPage"), "AreaPage");
const TasksPage = lazyRouteComponent(() => import("../taskList/TasksPage"), "TasksPage");
const TrashPage = lazyRouteComponent(() => import("../trash/TrashPage"), "TrashPage");
const OnboardingPage = lazyRouteComponent(() => import("../onboarding/OnboardingPage"), "OnboardingPage");
const CalendarPage = lazyRouteComponent(() => import("../calendar/CalendarPage"), "CalendarPage");
const NotesPage = lazyRouteComponent(() => import("../notes/NotesPage"), "NotesPage");
const NotesIndexPage = lazyRouteComponent(() => import("../notes/NotesPage"), "NotesIndexPage");
const NoteRoutePage = lazyRouteComponent(() => import("../notes/NoteView"), "NoteRoutePage");
const NoteWindowPage = lazyRouteComponent(() => import("../notes/NoteView"), "NoteWindowPage");
const SettingsPage = lazyRouteComponent(() => import("../settings/SettingsPage"), "SettingsPage");
const QuickAddWindow = lazyRouteComponent(() => import("../quickAdd/QuickAddWindow"), "QuickAddWindow");

/** A route component that draws a lazy page: the router loads the page's code with the route. */
function drawing(page: { preload?: () => Promise<void> | undefined }, component: () => ReactNode) {
  return Object.assign(component, { preload: async () => await page.preload?.() });
}

/** The window's database once it is open, for loaders that start a page's reads early. */
export interface RouterContext {
  db?: DatabaseAdapter;
}

const rootRoute = createRootRouteWithContext<RouterContext>()({ component: AppRoot });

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
  loader: ({ context }) => {
    if (context.db !== undefined) preloadToday(context.db);
  },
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
  component: drawing(AreaPage, function Area() {
    const { areaId } = AreasAreaIdRoute.useParams();
    return <AreaPage areaId={areaId} />;
  }),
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
  component: drawing(CalendarPage, function Calendar() {
    const { mode, date } = CalendarModeDateRoute.useParams();
    return <CalendarPage mode={mode} date={date} />;
  }),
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
  component: drawing(NoteRoutePage, function NoteRoute() {
    const { noteId } = NotesNoteIdRoute.useParams();
    const navigate = useNavigate();
    return <NoteRoutePage noteId={noteId} onTrashed={() => void navigate({ to: "/notes" })} />;
  }),
});

export const SettingsTabRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/settings/$tab",
  component: drawing(SettingsPage, function Settings() {
    const { tab } = SettingsTabRoute.useParams();
    return <SettingsPage tab={tab} />;
  }),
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
  component: drawing(NoteWindowPage, function NoteWindowRoute() {
    const { noteId } = WindowNotesNoteIdRoute.useParams();
    return <NoteWindowPage noteId={noteId} />;
  }),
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
  return createRouter({ routeTree, context: {} });
}

export type AppRouter = ReturnType<typeof createAppRouter>;

declare module "@tanstack/react-router" {
  interface Register {
    router: AppRouter;
  }
}
