import { useEffect, useState } from "react";
import { hideCurrentWindow, onWindowFocus } from "../shell/desktop";
import { isComposingKey } from "../ui/keyboard";
import { QuickAddForm } from "./QuickAddForm";

function hidePanel(): void {
  hideCurrentWindow().catch(() => undefined);
}

/** The quick-add window's page: a fresh, focused form each time the panel gains the focus. */
export function QuickAddWindow() {
  const [opening, setOpening] = useState(0);

  useEffect(() => {
    const root = document.documentElement;
    root.setAttribute("data-window", "quick-add");
    return () => root.removeAttribute("data-window");
  }, []);

  useEffect(() => {
    let stop: (() => void) | undefined;
    let isUnmounted = false;
    void onWindowFocus(() => setOpening((count) => count + 1)).then((end) => {
      if (isUnmounted) end();
      else stop = end;
    });
    return () => {
      isUnmounted = true;
      stop?.();
    };
  }, []);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent): void => {
      if (event.key === "Escape" && !isComposingKey(event)) hidePanel();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);

  return (
    <div className="quick-window" role="presentation">
      <QuickAddForm key={opening} onCreated={hidePanel} />
    </div>
  );
}
