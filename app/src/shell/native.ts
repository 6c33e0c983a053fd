// The page side of the desktop shell's command bridge. The shell injects `window.__webshell`
// into the top frame of every window it serves; in a browser it is absent.

type EventHandler = (payload: unknown) => void;

interface ShellBridge {
  readonly label: string;
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: EventHandler): Promise<() => void>;
}

declare global {
  interface Window {
    __webshell?: ShellBridge;
  }
}

function bridge(): ShellBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__webshell;
}

export function isDesktop(): boolean {
  return bridge() !== undefined;
}

/** The shell's label of this window ("main", "quick-add", "note-…"), or undefined in a browser. */
export function currentWindowLabel(): string | undefined {
  return bridge()?.label;
}

export const mainWindowLabel = "main";

/** Calls a native command; a failure rejects with the command's error text (a string). */
export function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const shell = bridge();
  if (!shell) return Promise.reject("not running inside the desktop shell");
  return shell.invoke(command, args) as Promise<T>;
}

/** Listens to an application event; resolves to a function that stops listening. */
export function listen(event: string, handler: EventHandler): Promise<() => void> {
  const shell = bridge();
  if (!shell) return Promise.reject("not running inside the desktop shell");
  return shell.listen(event, handler);
}

/** Sends an application event to every window that listens to it, this one included. */
export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke<void>("plugin:event|emit", { event, payload: payload ?? null });
}
