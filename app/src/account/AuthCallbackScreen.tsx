import { useNavigate } from "@tanstack/react-router";
import { useEffect, useRef, useState } from "react";
import { useDatabase } from "../database/DatabaseProvider";
import { Button } from "../ui/controls";
import { Dialog } from "../ui/Dialog";
import { verifyOnce, type VerifyOutcome } from "./signIn";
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

/** Asks before a sign-in to another account deletes changes that were never sent. */
function useDiscardQuestion() {
  const [question, setQuestion] = useState<{ unsent: number; answer(yes: boolean): void } | undefined>(undefined);
  const ask = (unsent: number): Promise<boolean> =>
    new Promise((answer) =>
      setQuestion({
        unsent,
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
      title="Delete unsent changes?"
      description={`${question?.unsent ?? 0} changes on this device have not been sent yet. Signing in to another account deletes them.`}
      footer={
        <>
          <Button onClick={() => question?.answer(false)}>Cancel</Button>
          <Button variant="danger" onClick={() => question?.answer(true)}>
            Delete and sign in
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
  const { ask, dialog } = useDiscardQuestion();
  const askRef = useRef(ask);
  askRef.current = ask;

  useEffect(() => {
    if (token === undefined) return;
    let isCurrent = true;
    void verifyOnce(token, db, { confirmDiscard: (unsent) => askRef.current(unsent) }).then((outcome) => {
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
