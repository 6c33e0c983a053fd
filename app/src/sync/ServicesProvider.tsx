import { createContext, useContext, type ReactNode } from "react";
import type { DatabaseAdapter } from "../database/types";
import type { SyncEngine } from "./engine";

/** What every signed-in page works with: the window's database and its sync engine. */
export interface Services {
  db: DatabaseAdapter;
  sync: SyncEngine;
}

const ServicesContext = createContext<Services | undefined>(undefined);

export function ServicesProvider({ services, children }: { services: Services; children?: ReactNode }) {
  return <ServicesContext.Provider value={services}>{children}</ServicesContext.Provider>;
}

export function useServices(): Services {
  const services = useContext(ServicesContext);
  if (services === undefined) throw new Error("ServicesProvider is missing");
  return services;
}
