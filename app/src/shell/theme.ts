import { useSyncExternalStore } from "react";

export type Theme = "system" | "light" | "dark";

export const themeKey = "orbalune.theme";

export function parseTheme(value: string | null): Theme {
  return value === "light" || value === "dark" || value === "system" ? value : "system";
}

export function storedTheme(): Theme {
  try {
    return parseTheme(localStorage.getItem(themeKey));
  } catch {
    return "system";
  }
}

/** "system" leaves the attribute off so the style sheet follows the operating system's scheme. */
export function applyTheme(theme: Theme, root: HTMLElement = document.documentElement): void {
  if (theme === "system") root.removeAttribute("data-theme");
  else root.setAttribute("data-theme", theme);
}

const subscribers = new Set<() => void>();

export function setTheme(theme: Theme): void {
  localStorage.setItem(themeKey, theme);
  applyTheme(theme);
  for (const callback of [...subscribers]) callback();
}

function subscribeTheme(callback: () => void): () => void {
  subscribers.add(callback);
  return () => subscribers.delete(callback);
}

/** The stored theme, re-read whenever `setTheme` runs in this window. */
export function useTheme(): Theme {
  return useSyncExternalStore(subscribeTheme, storedTheme, storedTheme);
}
