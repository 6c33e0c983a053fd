import { Outlet, useRouterState } from "@tanstack/react-router";
import { isSignedInAccount, useAccount } from "../account/accountState";
import { ToastHost } from "../ui/ToastHost";
import { AppLayout } from "./AppLayout";
import { SignInScreen } from "./SignInScreen";
import { WindowShell } from "./WindowShell";

/** Chooses, on every render, between the window shell, the hand-over pages, sign-in and the application. */
export function AppRoot() {
  const account = useAccount();
  const path = useRouterState({ select: (state) => state.location.pathname });
  if (path.startsWith("/window/")) return <WindowShell isSignedIn={account.isSignedIn} userId={account.userId} />;
  if (path.startsWith("/auth/")) {
    return (
      <>
        <Outlet />
        <ToastHost />
      </>
    );
  }
  if (!isSignedInAccount(account)) return <SignInScreen />;
  return <AppLayout />;
}
