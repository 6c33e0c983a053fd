import { Outlet, useRouterState } from "@tanstack/react-router";
import { isSignedInAccount, useAccount } from "../account/accountState";
import { SignInScreen } from "../account/SignInScreen";
import { DeepLinkSignInPrompt, useDeepLinkSignIn } from "../account/useDeepLinkSignIn";
import { SyncProvider } from "../sync/SyncProvider";
import { ToastHost } from "../ui/ToastHost";
import { AppLayout } from "./AppLayout";
import { syncDependencies } from "./syncDependencies";
import { WindowShell } from "./WindowShell";

/** Chooses, on every render, between the window shell, the hand-over pages, sign-in and the application. */
export function AppRoot() {
  useDeepLinkSignIn();
  const account = useAccount();
  // The routes the outlet draws, not the location: during a navigation the location moves first, and
  // drawing the old page outside the branch it needs (a signed-in page under the hand-over branch) throws.
  const path = useRouterState({ select: (state) => state.matches.at(-1)?.pathname ?? state.location.pathname });
  if (path.startsWith("/window/")) return <WindowShell isSignedIn={account.isSignedIn} userId={account.userId} />;
  if (path.startsWith("/auth/")) {
    return (
      <>
        <Outlet />
        <ToastHost />
        <DeepLinkSignInPrompt />
      </>
    );
  }
  return (
    <>
      {isSignedInAccount(account) && account.userId !== undefined ? (
        <SyncProvider userId={account.userId} dependencies={syncDependencies}>
          <AppLayout />
        </SyncProvider>
      ) : (
        <SignInScreen />
      )}
      <DeepLinkSignInPrompt />
    </>
  );
}
