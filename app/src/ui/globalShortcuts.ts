import { useRouter } from "@tanstack/react-router";
import { useEffect } from "react";
import { localTimeZone, msToDate } from "../recurrence/dates";
import { hasCommandModifier, isComposingKey, isTypingTarget, keyOf } from "./keyboard";
import { selectItem, setPaletteOpen, setQuickAddOpen } from "./uiState";

export const goPrefixMs = 1200;

export interface ShortcutActions {
  navigate(path: string): void;
  openPalette(): void;
  openQuickAdd(): void;
  clearSelection(): void;
  today(): string;
}

export type ShortcutKeyEvent = Pick<
  KeyboardEvent,
  "key" | "code" | "isComposing" | "keyCode" | "metaKey" | "ctrlKey" | "altKey" | "target" | "preventDefault"
> & { defaultPrevented?: boolean };

function destinationOf(key: string, today: string): string | undefined {
  switch (key) {
    case "t":
      return "/today";
    case "u":
      return "/upcoming";
    case "c":
      return `/calendar/week/${today}`;
    case "k":
      return "/tasks";
    case "n":
      return "/notes";
    default:
      return undefined;
  }
}

/** The main layout's key handler with its pending "g" prefix; `stop` clears the prefix timer. */
export function createShortcutHandler(actions: ShortcutActions): { onKeyDown(event: ShortcutKeyEvent): void; stop(): void } {
  let goTimer: ReturnType<typeof setTimeout> | undefined;
  const endPrefix = (): void => {
    if (goTimer !== undefined) clearTimeout(goTimer);
    goTimer = undefined;
  };
  return {
    onKeyDown(event) {
      if (isComposingKey(event)) return;
      const key = keyOf(event);
      if (hasCommandModifier(event) && key === "k") {
        event.preventDefault();
        actions.openPalette();
        return;
      }
      if (event.key === "Escape") {
        // A dialog or menu that took this Escape closes alone; the selection and its edits stay.
        if (event.defaultPrevented === true) return;
        actions.clearSelection();
        return;
      }
      if (isTypingTarget(event.target) || event.metaKey || event.ctrlKey || event.altKey) return;
      if (goTimer !== undefined) {
        endPrefix();
        const destination = destinationOf(key, actions.today());
        if (destination !== undefined) actions.navigate(destination);
        return;
      }
      if (key === "g") {
        goTimer = setTimeout(() => {
          goTimer = undefined;
        }, goPrefixMs);
        return;
      }
      if (key === "c") {
        event.preventDefault();
        actions.openQuickAdd();
      }
    },
    stop: endPrefix,
  };
}

export function useGlobalShortcuts(): void {
  const router = useRouter();
  useEffect(() => {
    const handler = createShortcutHandler({
      navigate: (path) => void router.navigate({ to: path }),
      openPalette: () => setPaletteOpen(true),
      openQuickAdd: () => setQuickAddOpen(true),
      clearSelection: () => selectItem(undefined),
      today: () => msToDate(Date.now(), localTimeZone()),
    });
    window.addEventListener("keydown", handler.onKeyDown);
    return () => {
      window.removeEventListener("keydown", handler.onKeyDown);
      handler.stop();
    };
  }, [router]);
}
