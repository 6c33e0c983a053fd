// The load state both service-backed settings tabs share: loading, then ready or failed, with a
// reload that keeps what is shown until its answer arrives.
import { useCallback, useEffect, useRef, useState } from "react";

export type LoadState<T> = { kind: "loading" } | { kind: "ready"; value: T } | { kind: "failed" };

export interface ServiceLoad<T> {
  state: LoadState<T>;
  reload(): void;
}

/** `load` answers undefined for a failed load; an answer outdated by a newer load or an unmount is dropped. */
export function useServiceLoad<T>(load: () => Promise<T | undefined>): ServiceLoad<T> {
  const [state, setState] = useState<LoadState<T>>({ kind: "loading" });
  const [generation, setGeneration] = useState(0);
  const latest = useRef(0);
  const loadRef = useRef(load);
  loadRef.current = load;

  useEffect(() => {
    const mine = ++latest.current;
    let isLive = true;
    loadRef
      .current()
      .catch(() => undefined)
      .then((value) => {
        if (!isLive || mine !== latest.current) return;
        setState(value === undefined ? { kind: "failed" } : { kind: "ready", value });
      });
    return () => {
      isLive = false;
    };
  }, [generation]);

  const reload = useCallback(() => setGeneration((count) => count + 1), []);
  return { state, reload };
}
