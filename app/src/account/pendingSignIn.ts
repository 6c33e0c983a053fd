// A short-lived marker that a sign-in was started on this device (a link asked for, a provider
// opened). Only while it is set does an incoming deep-link token sign in without asking first.
export const pendingSignInKey = "orbalune.signInPending";
// Sign-in links live 15 minutes; a little longer covers a slow mail.
export const pendingSignInLifeMs = 30 * 60_000;

function storage(): Storage | undefined {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

export function markSignInPending(now = Date.now()): void {
  storage()?.setItem(pendingSignInKey, String(now + pendingSignInLifeMs));
}

export function isSignInPending(now = Date.now()): boolean {
  const until = Number(storage()?.getItem(pendingSignInKey) ?? Number.NaN);
  return Number.isFinite(until) && until > now && until <= now + pendingSignInLifeMs;
}

export function clearSignInPending(): void {
  storage()?.removeItem(pendingSignInKey);
}
