// The desktop program's windows share one web process, and so one thread: a page starting while
// another starts makes both late. The quick-add window stays hidden until its shortcut, so its page
// takes its turn once the window in front has drawn itself, when it is shown, or after a while in
// any case (the window in front may be hidden, or may have drawn before this page listened).

const channelName = "orbalune-start-order";
const drawnMessage = "drawn";
/** How long a page must go unchanged to count as drawn. */
const quietMs = 150;
/** The longest a waiting page waits for its turn. */
export const longestWaitMs = 4000;

export function waitsForItsTurn(pathname: string): boolean {
  return pathname === "/window/quick-add";
}

/**
 * Tells waiting pages once this one has drawn itself: the first change under `root` (the element the
 * application renders into, so the theme set on the document before does not count), then `quietMs`
 * without one.
 */
export function announceWhenDrawn(root: Node): void {
  let quiet: ReturnType<typeof setTimeout> | undefined;
  const announce = (): void => {
    observer.disconnect();
    const channel = new BroadcastChannel(channelName);
    channel.postMessage(drawnMessage);
    channel.close();
  };
  const observer = new MutationObserver(() => {
    clearTimeout(quiet);
    quiet = setTimeout(announce, quietMs);
  });
  observer.observe(root, { subtree: true, childList: true, attributes: true, characterData: true });
}

/** Resolves when this page may start: another page has drawn, this one is shown, or the wait is over. */
export function waitForTurn(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new BroadcastChannel(channelName);
    const start = (): void => {
      clearTimeout(timer);
      channel.close();
      document.removeEventListener("visibilitychange", onVisibility);
      window.removeEventListener("focus", start);
      resolve();
    };
    const onVisibility = (): void => {
      if (!document.hidden) start();
    };
    const timer = setTimeout(start, longestWaitMs);
    channel.onmessage = (event: MessageEvent) => {
      if (event.data === drawnMessage) start();
    };
    document.addEventListener("visibilitychange", onVisibility);
    window.addEventListener("focus", start);
    if (!document.hidden) start();
  });
}
