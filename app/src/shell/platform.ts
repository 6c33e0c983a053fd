import { isDesktop } from "./native";

/** The style sheet keys the desktop title-bar layout on these; a browser gets neither. */
export function setPlatformAttributes(root: HTMLElement = document.documentElement): void {
  if (!isDesktop()) return;
  root.setAttribute("data-shell", "desktop");
  root.setAttribute("data-os", isMacUserAgent() ? "macos" : "other");
}

/** Whether the user's keyboard has Command, in the desktop shell or in a browser alike. */
export function isMacUserAgent(agent: string = navigator.userAgent): boolean {
  return agent.includes("Mac OS X");
}
