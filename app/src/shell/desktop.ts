// What a page asks the desktop shell about its own window. Callers test `isDesktop` first.
import { currentWindowLabel, invoke, isDesktop, mainWindowLabel } from "./native";
import { isMacUserAgent } from "./platform";

export { currentWindowLabel, isDesktop, mainWindowLabel } from "./native";

export function isMacOS(): boolean {
  return isDesktop() && isMacUserAgent();
}

export function isMainWindow(): boolean {
  return isDesktop() && currentWindowLabel() === mainWindowLabel;
}

export async function hideCurrentWindow(): Promise<void> {
  await invoke("plugin:window|hide");
}

export async function closeCurrentWindow(): Promise<void> {
  await invoke("plugin:window|close");
}

export async function openNoteWindow(noteId: string): Promise<void> {
  await invoke("open_note_window", { noteId });
}

/** Calls back each time this window gains focus; resolves to the function that stops it. */
export function onWindowFocus(callback: () => void): Promise<() => void> {
  const onFocus = (): void => callback();
  window.addEventListener("focus", onFocus);
  return Promise.resolve(() => window.removeEventListener("focus", onFocus));
}

export async function isLaunchAtLoginEnabled(): Promise<boolean> {
  return (await invoke<unknown>("plugin:autostart|is_enabled")) === true;
}

export async function setLaunchAtLogin(isOn: boolean): Promise<void> {
  await invoke(isOn ? "plugin:autostart|enable" : "plugin:autostart|disable");
}

export const windowDragAttribute = "data-window-drag";

function isInteractive(element: Element, region: Element): boolean {
  for (let node: Element | null = element; node !== null && node !== region; node = node.parentElement) {
    if (node.matches("button, a, input, textarea, select, [role='button'], [contenteditable='true']")) return true;
  }
  return false;
}

/**
 * Lets the window be moved by pressing on any element marked with the drag attribute (page
 * headers, the title-bar strip), but not on the controls inside it.
 */
export function installWindowDragging(target: Document = document): () => void {
  const onMouseDown = (event: MouseEvent): void => {
    if (event.button !== 0 || !isDesktop() || !(event.target instanceof Element)) return;
    const region = event.target.closest(`[${windowDragAttribute}]`);
    if (region === null || isInteractive(event.target, region)) return;
    event.preventDefault();
    invoke("plugin:window|start_dragging").catch(() => undefined);
  };
  target.addEventListener("mousedown", onMouseDown);
  return () => target.removeEventListener("mousedown", onMouseDown);
}
