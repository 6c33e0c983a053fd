import * as RadixPopover from "@radix-ui/react-popover";
import type { ReactElement, ReactNode } from "react";
import { returnFocusUnlessMovedOn } from "./focus";

/** Controlled when both isOpen and onOpenChange are given; otherwise it opens and closes by itself. */
export function Popover({
  trigger,
  children,
  isOpen,
  onOpenChange,
}: {
  trigger: ReactElement;
  children?: ReactNode;
  isOpen?: boolean;
  onOpenChange?(isOpen: boolean): void;
}) {
  const control = isOpen !== undefined && onOpenChange !== undefined ? { open: isOpen, onOpenChange } : {};
  return (
    <RadixPopover.Root {...control}>
      <RadixPopover.Trigger asChild>{trigger}</RadixPopover.Trigger>
      <RadixPopover.Portal>
        <RadixPopover.Content className="ui-popover" align="start" sideOffset={4} onCloseAutoFocus={returnFocusUnlessMovedOn}>
          {children}
        </RadixPopover.Content>
      </RadixPopover.Portal>
    </RadixPopover.Root>
  );
}
