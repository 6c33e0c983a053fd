import { useEffect } from "react";
import { isMainWindow } from "../shell/desktop";
import { runUpdateCheck, startUpdateTimers } from "./updateCheck";

/** Only the main window of the desktop shell checks for updates on its own. */
export function useUpdateTimer(): void {
  useEffect(() => {
    if (!isMainWindow()) return;
    return startUpdateTimers(() => runUpdateCheck());
  }, []);
}
