// A short-lived marker that a sign-in was started on this device (a link asked for, a provider
// opened). Only while it is set does an incoming deep-link token sign in without asking first.
export const pendingSignInKey = "orbalune.signInPending";
/** The address a link was asked for, beside the marker; absent for a provider sign-in. */
export const pendingSignInEmailKey = "orbalune.signInPendingEmail";
// Sign-in links live 15 minutes; a little longer covers a slow mail.
export const pendingSignInLifeMs = 30 * 60_000;

function storage(): Storage | undefined {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

export function markSignInPending(now = Date.now(), email?: string): void {
  storage()?.setItem(pendingSignInKey, String(now + pendingSignInLifeMs));
  if (email === undefined) storage()?.removeItem(pendingSignInEmailKey);
  else storage()?.setItem(pendingSignInEmailKey, email);
}

export function isSignInPending(now = Date.now()): boolean {
  const until = Number(storage()?.getItem(pendingSignInKey) ?? Number.NaN);
  return Number.isFinite(until) && until > now && until <= now + pendingSignInLifeMs;
}

/** The address of the link this device asked for, while that sign-in is pending. */
export function pendingSignInEmail(now = Date.now()): string | undefined {
  if (!isSignInPending(now)) return undefined;
  return storage()?.getItem(pendingSignInEmailKey) ?? undefined;
}

export function clearSignInPending(): void {
  storage()?.removeItem(pendingSignInKey);
  storage()?.removeItem(pendingSignInEmailKey);
}
