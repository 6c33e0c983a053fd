import { Outlet } from "@tanstack/react-router";
import { ToastHost } from "../ui/ToastHost";

/** Root of note and quick-add windows, which never offer a sign-in of their own. */
export function WindowShell({ isSignedIn, userId }: { isSignedIn: boolean; userId: string | undefined }) {
  if (!isSignedIn || userId === undefined) {
    return <div className="window-message">Sign in from the main Orbalune window.</div>;
  }
  return (
    <>
      <div className="window-shell">
        <Outlet />
      </div>
      <ToastHost />
    </>
  );
}
