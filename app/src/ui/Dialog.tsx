import * as RadixDialog from "@radix-ui/react-dialog";
import type { ReactNode } from "react";
import { returnFocusUnlessMovedOn } from "./focus";

export interface DialogProps {
  isOpen: boolean;
  onOpenChange(isOpen: boolean): void;
  title: string;
  description?: string;
  children?: ReactNode;
  footer?: ReactNode;
  isWide?: boolean;
  isTitleHidden?: boolean;
}

export function Dialog({ isOpen, onOpenChange, title, description, children, footer, isWide, isTitleHidden }: DialogProps) {
  // Without a description the content must not point at one that does not exist.
  const descriptionProps = description === undefined ? { "aria-describedby": undefined } : {};
  return (
    <RadixDialog.Root open={isOpen} onOpenChange={onOpenChange}>
      <RadixDialog.Portal>
        <RadixDialog.Overlay className="ui-dialog-overlay" />
        <RadixDialog.Content
          className={isWide ? "ui-dialog ui-dialog-wide" : "ui-dialog"}
          onCloseAutoFocus={returnFocusUnlessMovedOn}
          {...descriptionProps}
        >
          <RadixDialog.Title className={isTitleHidden ? "ui-dialog-title ui-visually-hidden" : "ui-dialog-title"}>
            {title}
          </RadixDialog.Title>
          {description !== undefined && (
            <RadixDialog.Description className="ui-dialog-description">{description}</RadixDialog.Description>
          )}
          {children}
          {footer !== undefined && <div className="ui-dialog-footer">{footer}</div>}
        </RadixDialog.Content>
      </RadixDialog.Portal>
    </RadixDialog.Root>
  );
}
