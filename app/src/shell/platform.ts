import { isDesktop } from "./native";

/** The style sheet keys the desktop title-bar layout on these; a browser gets neither. */
export function setPlatformAttributes(root: HTMLElement = document.documentElement): void {
  if (!isDesktop()) return;
  root.setAttribute("data-shell", "desktop");
  root.setAttribute("data-os", navigator.userAgent.includes("Mac OS X") ? "macos" : "other");
}
