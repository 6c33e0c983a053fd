import { useState } from "react";
import { useServices } from "../sync/ServicesProvider";
import { Button } from "../ui/controls";
import { Dialog } from "../ui/Dialog";
import { countUnsent } from "./localWipe";
import { signOut, waitForSync } from "./signOut";

export type SignOutDialogState =
  | { kind: "closed" }
  | { kind: "confirm"; unsent: number }
  | { kind: "working" }
  | { kind: "send-failed"; unsent: number };

const plainDescription = "Data on this device will be deleted. Your data stays on your other devices.";

export function signOutDescription(state: SignOutDialogState): string {
  if (state.kind === "confirm" && state.unsent > 0)
    return `${state.unsent} changes have not been sent yet. Send them first, or discard them and sign out.`;
  if (state.kind === "send-failed") return `${state.unsent} changes could not be sent. Check your connection, or discard them.`;
  return plainDescription;
}

export function SignOutButton() {
  const services = useServices();
  const [state, setState] = useState<SignOutDialogState>({ kind: "closed" });
  const isWorking = state.kind === "working";
  const unsent = state.kind === "confirm" || state.kind === "send-failed" ? state.unsent : 0;

  async function open(): Promise<void> {
    setState({ kind: "confirm", unsent: await countUnsent(services.db) });
  }

  // A wipe that fails leaves the account signed in: the dialog offers the choice again.
  async function signOutOrReturn(): Promise<void> {
    try {
      await signOut(services);
    } catch {
      setState({ kind: "confirm", unsent: await countUnsent(services.db).catch(() => 0) });
    }
  }

  async function signOutNow(): Promise<void> {
    setState({ kind: "working" });
    await signOutOrReturn();
  }

  async function sendFirst(): Promise<void> {
    setState({ kind: "working" });
    if (await waitForSync(services)) await signOutOrReturn();
    else setState({ kind: "send-failed", unsent: await countUnsent(services.db) });
  }

  const footer =
    unsent > 0 ? (
      <>
        <Button onClick={() => setState({ kind: "closed" })}>Cancel</Button>
        <Button variant="danger" onClick={() => void signOutNow()}>
          Discard and sign out
        </Button>
        <Button variant="primary" onClick={() => void sendFirst()}>
          Send first
        </Button>
      </>
    ) : (
      <>
        <Button disabled={isWorking} onClick={() => setState({ kind: "closed" })}>
          Cancel
        </Button>
        <Button variant="danger" disabled={isWorking} onClick={() => void signOutNow()}>
          {isWorking ? "Signing out…" : "Sign out"}
        </Button>
      </>
    );

  return (
    <>
      <Button onClick={() => void open()}>Sign out</Button>
      <Dialog
        isOpen={state.kind !== "closed"}
        onOpenChange={(isOpen) => {
          if (!isOpen && !isWorking) setState({ kind: "closed" });
        }}
        title="Sign out of this device?"
        description={signOutDescription(state)}
        footer={footer}
      />
    </>
  );
}
