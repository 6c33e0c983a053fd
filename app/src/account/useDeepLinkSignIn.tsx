// The main window reads sign-in tokens from deep links. A token is acted on at once only while a
// sign-in started on this device is pending and nobody is signed in; any other link (which any
// program on the machine could have opened) is first shown to the user.
import { useNavigate } from "@tanstack/react-router";
import { useEffect } from "react";
import { currentWindowLabel, isDesktop, mainWindowLabel } from "../shell/native";
import { Button } from "../ui/controls";
import { Dialog } from "../ui/Dialog";
import { createStore, useStore } from "../ui/store";
import { getAccount, isSignedInAccount } from "./accountState";
import { listenDeepLinkTokens } from "./deepLink";
import { isSignInPending } from "./pendingSignIn";

const promptStore = createStore<{ token: string | undefined }>({ token: undefined });
const confirmedTokens = new Set<string>();

/** Whether the user said yes to this link's question in this window. */
export function wasConfirmedByUser(token: string): boolean {
  return confirmedTokens.has(token);
}

/** Whether a token that just arrived may sign in without asking first. */
export function mayActWithoutAsking(): boolean {
  return isSignInPending() && !isSignedInAccount(getAccount());
}

export function useDeepLinkSignIn(): void {
  const navigate = useNavigate();
  useEffect(() => {
    if (!isDesktop() || currentWindowLabel() !== mainWindowLabel) return;
    let stop: (() => void) | undefined;
    let isMounted = true;
    const started = listenDeepLinkTokens((token) => {
      if (mayActWithoutAsking()) void navigate({ to: "/auth/callback", search: { token } });
      else promptStore.set({ token });
    });
    void started.then(
      (stopListening) => {
        if (isMounted) stop = stopListening;
        else stopListening();
      },
      () => undefined,
    );
    return () => {
      isMounted = false;
      stop?.();
    };
  }, [navigate]);
}

/** The question for a link this device did not ask for. */
export function DeepLinkSignInPrompt() {
  const token = useStore(promptStore, (state) => state.token);
  const navigate = useNavigate();
  const isSignedIn = isSignedInAccount(getAccount());
  const dismiss = (): void => promptStore.set({ token: undefined });
  const proceed = (): void => {
    if (token === undefined) return;
    confirmedTokens.add(token);
    dismiss();
    void navigate({ to: "/auth/callback", search: { token } });
  };
  return (
    <Dialog
      isOpen={token !== undefined}
      onOpenChange={(isOpen) => {
        if (!isOpen) dismiss();
      }}
      title="Sign in with this link?"
      description={
        isSignedIn
          ? "A sign-in link was opened while you are signed in. Continue only if you opened it yourself. If it is for another account, the data on this device is replaced by that account's."
          : "A sign-in link was opened that this device did not ask for. Continue only if you opened it yourself."
      }
      footer={
        <>
          <Button onClick={dismiss}>Cancel</Button>
          <Button variant="primary" onClick={proceed}>
            Sign in
          </Button>
        </>
      }
    />
  );
}
