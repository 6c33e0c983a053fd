import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import type { ReactElement } from "react";
import { returnFocusUnlessMovedOn } from "./focus";

export interface MenuItem {
  label: string;
  onSelect(): void;
  isDanger?: boolean;
  shortcut?: string;
}

/** `trigger` is one focusable element (a button); `label` becomes its accessible name. */
export function Menu({ trigger, items, label }: { trigger: ReactElement; items: readonly MenuItem[]; label: string }) {
  return (
    <DropdownMenu.Root>
      <DropdownMenu.Trigger asChild aria-label={label}>
        {trigger}
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content className="ui-menu" align="start" sideOffset={4} onCloseAutoFocus={returnFocusUnlessMovedOn}>
          {items.map((item) => (
            <DropdownMenu.Item
              key={item.label}
              className={item.isDanger ? "ui-menu-item ui-menu-item-danger" : "ui-menu-item"}
              onSelect={item.onSelect}
            >
              <span className="ui-menu-label">{item.label}</span>
              {item.shortcut !== undefined && <span className="ui-menu-shortcut">{item.shortcut}</span>}
            </DropdownMenu.Item>
          ))}
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}
