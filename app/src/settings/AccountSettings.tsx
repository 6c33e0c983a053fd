import { useState } from "react";
import { LegalLinks } from "../account/LegalLinks";
import { SignOutButton } from "../account/SignOutButton";
import { ShareUsageRow } from "../telemetry/ShareUsageRow";
import { Button } from "../ui/controls";
import { Dialog } from "../ui/Dialog";
import { showToast } from "../ui/toasts";
import { cancelAccountDeletion, requestAccountDeletion, useAccountDocument, type AccountDocument } from "./accountApi";
import { longDateText } from "./formatDates";
import { LoadFailedNote, SettingsRow } from "./SettingsRow";

const deletionDescription =
  "After 7 days your account, notes, tasks, events and devices are deleted for good. " +
  "You can cancel the deletion before then. Export your data first if you want a copy.";

export function AccountSettings() {
  const { state, reload } = useAccountDocument();
  if (state.kind === "loading") return <p className="settings-note">Loading account…</p>;
  if (state.kind === "failed")
    return <LoadFailedNote text="Could not load your account. Check your connection." onRetry={reload} />;
  return <AccountRows account={state.value} reload={reload} />;
}

function AccountRows({ account, reload }: { account: AccountDocument; reload(): void }) {
  const [isDialogOpen, setIsDialogOpen] = useState(false);
  const [isBusy, setIsBusy] = useState(false);

  async function run(action: () => Promise<boolean>, failureText: string): Promise<void> {
    setIsBusy(true);
    const ok = await action().catch(() => false);
    setIsBusy(false);
    setIsDialogOpen(false);
    if (!ok) showToast({ message: failureText });
    reload();
  }

  return (
    <>
      <SettingsRow label={account.email}>
        <SignOutButton />
      </SettingsRow>
      {account.deletionAt === undefined ? (
        <SettingsRow label="Delete account and all data">
          <Button variant="danger" onClick={() => setIsDialogOpen(true)}>
            Delete account
          </Button>
        </SettingsRow>
      ) : (
        <SettingsRow label={`Your account will be deleted on ${longDateText(account.deletionAt)}.`}>
          <Button disabled={isBusy} onClick={() => void run(cancelAccountDeletion, "Could not cancel the deletion")}>
            Keep my account
          </Button>
        </SettingsRow>
      )}
      <ShareUsageRow />
      <SettingsRow label="Legal">
        <LegalLinks />
      </SettingsRow>
      <Dialog
        isOpen={isDialogOpen}
        onOpenChange={(isOpen) => {
          if (!isOpen && !isBusy) setIsDialogOpen(false);
        }}
        title="Delete your account?"
        description={deletionDescription}
        footer={
          <>
            <Button disabled={isBusy} onClick={() => setIsDialogOpen(false)}>
              Cancel
            </Button>
            <Button
              variant="danger"
              disabled={isBusy}
              onClick={() => void run(requestAccountDeletion, "Could not start the deletion")}
            >
              Delete in 7 days
            </Button>
          </>
        }
      />
    </>
  );
}
