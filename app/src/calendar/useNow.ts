import { useEffect, useState } from "react";

export const nowRefreshMs = 30_000;

/** The current time in epoch ms, taken at mount and refreshed every 30 s until unmount. */
export function useNow(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), nowRefreshMs);
    return () => clearInterval(timer);
  }, []);
  return now;
}
