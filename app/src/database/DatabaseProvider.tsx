import { createContext, useContext, type ReactNode } from "react";
import type { DatabaseAdapter } from "./types";

const DatabaseContext = createContext<DatabaseAdapter | undefined>(undefined);

export function DatabaseProvider({ db, children }: { db: DatabaseAdapter; children?: ReactNode }) {
  return <DatabaseContext.Provider value={db}>{children}</DatabaseContext.Provider>;
}

export function useDatabase(): DatabaseAdapter {
  const db = useContext(DatabaseContext);
  if (db === undefined) throw new Error("DatabaseProvider is missing");
  return db;
}
