import { useMemo } from "react";
import { createSave, type Save } from "./save";
import { useServices } from "./ServicesProvider";

/** The window's `Save`, one object for as long as its sync engine lives. */
export function useSave(): Save {
  const { sync } = useServices();
  return useMemo(() => createSave((writes) => sync.write(writes)), [sync]);
}
