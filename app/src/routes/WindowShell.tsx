import { Outlet } from "@tanstack/react-router";
import { SyncProvider } from "../sync/SyncProvider";
import { ToastHost } from "../ui/ToastHost";
import { syncDependencies } from "./syncDependencies";

/** Root of note and quick-add windows, which never offer a sign-in of their own. */
export function WindowShell({ isSignedIn, userId }: { isSignedIn: boolean; userId: string | undefined }) {
  if (!isSignedIn || userId === undefined) {
    return <div className="window-message">Sign in from the main Orbalune window.</div>;
  }
  return (
    <SyncProvider userId={userId} dependencies={syncDependencies}>
      <div className="window-shell">
        <Outlet />
      </div>
      <ToastHost />
    </SyncProvider>
  );
}
