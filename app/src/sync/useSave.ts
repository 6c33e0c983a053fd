import { useMemo } from "react";
import { createSave, type Save } from "./save";
import { useServices } from "./ServicesProvider";

/** The `Save` of the window's sync engine; made again only when the engine changes. */
export function useSave(): Save {
  const { sync } = useServices();
  return useMemo(() => createSave((writes) => sync.write(writes)), [sync]);
}
