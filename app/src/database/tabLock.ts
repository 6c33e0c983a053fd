export const tabLockName = "orbalune-local-database";
const lockWaitMs = 2000;

/**
 * Takes the exclusive lock that keeps a second tab off the database file, and holds it until the
 * page goes away. Resolves false when another page keeps it for longer than the wait.
 */
export function acquireTabLock(): Promise<boolean> {
  return new Promise<boolean>((resolve) => {
    navigator.locks
      .request(tabLockName, { mode: "exclusive", signal: AbortSignal.timeout(lockWaitMs) }, () => {
        resolve(true);
        return new Promise<never>(() => undefined);
      })
      .catch(() => resolve(false));
  });
}
