// Makes, starts and stops the window's engine for the signed-in user and hands {db, sync} below.
import { useEffect, useState, type ReactNode } from "react";
import { useDatabase } from "../database/DatabaseProvider";
import type { DatabaseAdapter } from "../database/types";
import type { SyncEngine, SyncStatus } from "./engine";
import { ServicesProvider } from "./ServicesProvider";

/** What the provider needs from the account and telemetry sides of the application. */
export interface SyncProviderDependencies {
  createEngine(options: { db: DatabaseAdapter; userId: string; onRevoked: () => void }): SyncEngine;
  /** Deletes the local data and signs out after the service removed this device. */
  wipeRevokedDevice(db: DatabaseAdapter): unknown;
  trackEvent(name: string): void;
}

/**
 * One engine's life under the provider: made, watched for errors, started; the cleanup stops it
 * once its start has finished, however that went.
 */
export function runProvidedEngine({
  db,
  userId,
  dependencies,
  onEngine,
}: {
  db: DatabaseAdapter;
  userId: string;
  dependencies: SyncProviderDependencies;
  onEngine: (engine: SyncEngine) => void;
}): () => void {
  const engine = dependencies.createEngine({ db, userId, onRevoked: () => void dependencies.wipeRevokedDevice(db) });
  onEngine(engine);
  let previous: SyncStatus = engine.status();
  const unsubscribe = engine.onStatus((status) => {
    if (status === "error" && previous !== "error") dependencies.trackEvent("sync_error");
    previous = status;
  });
  const started = engine.start().catch(() => {});
  return () => {
    unsubscribe();
    void started.then(() => engine.stop());
  };
}

export function SyncProvider({
  userId,
  dependencies,
  children,
}: {
  userId: string;
  dependencies: SyncProviderDependencies;
  children?: ReactNode;
}) {
  const db = useDatabase();
  const [provided, setProvided] = useState<{ db: DatabaseAdapter; sync: SyncEngine } | undefined>(undefined);
  useEffect(
    () => runProvidedEngine({ db, userId, dependencies, onEngine: (sync) => setProvided({ db, sync }) }),
    // The dependencies are the application's fixed wiring, not state that should restart the engine.
    [db, userId],
  );
  if (provided === undefined) return null;
  return <ServicesProvider services={provided}>{children}</ServicesProvider>;
}
