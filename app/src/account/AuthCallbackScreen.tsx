import { useNavigate } from "@tanstack/react-router";
import { useEffect, useRef, useState } from "react";
import { useDatabase } from "../database/DatabaseProvider";
import { Button } from "../ui/controls";
import { Dialog } from "../ui/Dialog";
import { verifyOnce, type AccountQuestion, type ReplaceQuestion, type VerifyOutcome } from "./signIn";
import { wasConfirmedByUser } from "./useDeepLinkSignIn";
import "./account.css";

type ErrorOutcome = Exclude<VerifyOutcome, "signed-in" | "cancelled">;

const errorTexts: Record<ErrorOutcome, string> = {
  "invalid-link": "This link is invalid or expired. Request a new one.",
  offline: "You are offline. Connect to the internet and open the link again.",
  failed: "Could not sign in. Try again or use an email link.",
};

function initialState(token: string | undefined, isOAuthFailure: boolean): ErrorOutcome | "pending" {
  if (isOAuthFailure) return "failed";
  if (token === undefined) return "invalid-link";
  return "pending";
}

/**
 * Asks before a sign-in replaces this device's data: while someone is signed in, or when changes
 * were never sent. A link the user has just confirmed is not asked about again unless changes would be lost.
 */
function useReplaceQuestion(token: string | undefined) {
  const [question, setQuestion] = useState<(ReplaceQuestion & { answer(yes: boolean): void }) | undefined>(undefined);
  const ask = (asked: ReplaceQuestion): Promise<boolean> => {
    if (asked.unsent === 0 && token !== undefined && wasConfirmedByUser(token)) return Promise.resolve(true);
    return new Promise((answer) =>
      setQuestion({
        ...asked,
        answer(yes) {
          setQuestion(undefined);
          answer(yes);
        },
      }),
    );
  };
  const losesChanges = (question?.unsent ?? 0) > 0;
  const dialog = (
    <Dialog
      isOpen={question !== undefined}
      onOpenChange={(isOpen) => {
        if (!isOpen) question?.answer(false);
      }}
      title={losesChanges ? "Delete unsent changes?" : "Switch to another account?"}
      description={
        losesChanges
          ? `${question?.unsent ?? 0} changes on this device have not been sent yet. Signing in to another account deletes them.`
          : "You are signed in on this device. Signing in to another account replaces the data on this device."
      }
      footer={
        <>
          <Button onClick={() => question?.answer(false)}>Cancel</Button>
          <Button variant="danger" onClick={() => question?.answer(true)}>
            {losesChanges ? "Delete and sign in" : "Switch account"}
          </Button>
        </>
      }
    />
  );
  return { ask, dialog };
}

/** Asks before a link for another account than the one this device asked for finishes signing in. */
function useAccountQuestion() {
  const [question, setQuestion] = useState<(AccountQuestion & { answer(yes: boolean): void }) | undefined>(undefined);
  const ask = (asked: AccountQuestion): Promise<boolean> =>
    new Promise((answer) =>
      setQuestion({
        ...asked,
        answer(yes) {
          setQuestion(undefined);
          answer(yes);
        },
      }),
    );
  const dialog = (
    <Dialog
      isOpen={question !== undefined}
      onOpenChange={(isOpen) => {
        if (!isOpen) question?.answer(false);
      }}
      title={`Sign in as ${question?.verified ?? ""}?`}
      description={`This device asked for a link for ${question?.asked ?? ""}, but this link signs in to ${question?.verified ?? ""}. Continue only if you opened it yourself.`}
      footer={
        <>
          <Button onClick={() => question?.answer(false)}>Cancel</Button>
          <Button variant="primary" onClick={() => question?.answer(true)}>
            Sign in
          </Button>
        </>
      }
    />
  );
  return { ask, dialog };
}

export function AuthCallbackScreen({ token, isOAuthFailure }: { token: string | undefined; isOAuthFailure: boolean }) {
  const db = useDatabase();
  const navigate = useNavigate();
  const [state, setState] = useState<ErrorOutcome | "pending">(() => initialState(token, isOAuthFailure));
  const { ask, dialog } = useReplaceQuestion(token);
  const askRef = useRef(ask);
  askRef.current = ask;
  const accountQuestion = useAccountQuestion();
  const askAccountRef = useRef(accountQuestion.ask);
  askAccountRef.current = accountQuestion.ask;

  useEffect(() => {
    if (token === undefined) return;
    let isCurrent = true;
    void verifyOnce(token, db, {
      confirmReplace: (question) => askRef.current(question),
      confirmAccount: (question) => askAccountRef.current(question),
    }).then((outcome) => {
      if (!isCurrent) return;
      if (outcome === "signed-in") void navigate({ to: "/today", replace: true });
      else if (outcome === "cancelled") void navigate({ to: "/", replace: true });
      else setState(outcome);
    });
    return () => {
      isCurrent = false;
    };
  }, [token, db, navigate]);

  if (state === "pending") {
    return (
      <main className="sign-in">
        <p role="status">Signing you in…</p>
        {dialog}
        {accountQuestion.dialog}
      </main>
    );
  }
  return (
    <main className="sign-in" aria-labelledby="sign-in-error-title">
      <div className="sign-in-card">
        <h1 id="sign-in-error-title" className="sign-in-title">
          Could not sign in
        </h1>
        <p className="sign-in-problem" role="alert">
          {errorTexts[state]}
        </p>
        <Button onClick={() => void navigate({ to: "/", replace: true })}>Back to sign in</Button>
      </div>
    </main>
  );
}
