import { useNavigate } from "@tanstack/react-router";
import { Dialog } from "../ui/Dialog";
import { selectItem, setQuickAddOpen, useQuickAddOpen } from "../ui/uiState";
import type { QuickAddResult } from "./createQuickAddItem";
import { QuickAddForm } from "./QuickAddForm";

/** The main window's quick add; the form exists only while it is open, so each opening starts empty. */
export function QuickAddDialog() {
  const isOpen = useQuickAddOpen();
  const navigate = useNavigate();
  const onCreated = (result: QuickAddResult): void => {
    setQuickAddOpen(false);
    if (result.kind === "note") void navigate({ to: "/notes/$noteId", params: { noteId: result.noteId } });
    else selectItem(result.selection);
  };
  return (
    <Dialog isOpen={isOpen} onOpenChange={setQuickAddOpen} title="Quick add" isWide isTitleHidden>
      {isOpen && <QuickAddForm onCreated={onCreated} />}
    </Dialog>
  );
}
