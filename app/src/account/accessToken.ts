// The window's access token: held only in this page's memory, refreshed when 60 seconds or less
// remain. Callers in one window share one refresh; desktop windows take turns under a Web Lock
// so each reads the refresh token the previous one stored.
import { endSession } from "./accountState";
import { apiRequest, downloadBlob, readField, type ApiRequest, type ApiResult } from "./apiRequest";
import { isDesktop } from "../shell/native";
import { showToast } from "../ui/toasts";
import { loadRefreshToken, saveRefreshToken } from "./refreshToken";
import { parseSession, type Session } from "./session";

export type TokenOutcome = { ok: true; token: string } | { ok: false; reason: "offline" | "failed" | "ended" };

export const sessionEndedNotice = "Your session ended. Sign in again.";
export const refreshTokenNotSavedText = "Could not save your sign-in in the secret store";
export const refreshLockName = "orbalune-refresh";
const freshnessMarginMs = 60_000;

interface AccessToken {
  token: string;
  expiresAt: number;
}

let current: AccessToken | undefined;
let refreshInFlight: Promise<TokenOutcome> | undefined;

/**
 * A rotated refresh token that the secret store refused. The one stored there is already spent,
 * so this window refreshes with the new one and keeps trying to store it: dropping it would sign
 * the user out at the next refresh.
 */
let unsavedRefreshToken: string | undefined;
let storeRetry: ReturnType<typeof setTimeout> | undefined;
let storeRetries = 0;
const storeRetryDelaysMs = [2_000, 10_000, 60_000];

function holdUnsaved(token: string, failure: unknown): void {
  if (unsavedRefreshToken === undefined) {
    const text = failure instanceof Error ? failure.message : String(failure);
    showToast({ message: `${refreshTokenNotSavedText}: ${text}` });
  }
  unsavedRefreshToken = token;
  scheduleStoreRetry();
}

function dropUnsaved(): void {
  unsavedRefreshToken = undefined;
  storeRetries = 0;
  if (storeRetry !== undefined) clearTimeout(storeRetry);
  storeRetry = undefined;
}

function scheduleStoreRetry(): void {
  if (storeRetry !== undefined) return;
  const delay = storeRetryDelaysMs[Math.min(storeRetries, storeRetryDelaysMs.length - 1)]!;
  storeRetries += 1;
  storeRetry = setTimeout(() => {
    storeRetry = undefined;
    // Under the refresh lock, so no other window's refresh reads the store halfway.
    void navigator.locks.request(refreshLockName, { mode: "exclusive" }, storeUnsaved).catch(() => scheduleStoreRetry());
  }, delay);
}

async function storeUnsaved(): Promise<void> {
  const token = unsavedRefreshToken;
  if (token === undefined) return;
  try {
    await saveRefreshToken(token);
  } catch {
    scheduleStoreRetry();
    return;
  }
  if (unsavedRefreshToken === token) dropUnsaved();
}

/** Stores the rotated token of a desktop refresh, or holds it when the store refuses; false when there is none. */
async function keepRotatedRefreshToken(body: unknown): Promise<boolean> {
  const token = readField(body, "refreshToken");
  if (typeof token !== "string") return false;
  try {
    await saveRefreshToken(token);
    dropUnsaved();
  } catch (failure) {
    holdUnsaved(token, failure);
  }
  return true;
}

export function isFresh(token: AccessToken, now: number): boolean {
  return token.expiresAt - now > freshnessMarginMs;
}

function freshToken(): string | undefined {
  return current !== undefined && isFresh(current, Date.now()) ? current.token : undefined;
}

export function keepAccessToken(session: Session): void {
  current = { token: session.accessToken, expiresAt: session.accessExpiresAt };
}

export function forgetAccessToken(): void {
  current = undefined;
  dropUnsaved();
}

export async function refreshAccessToken(body: Record<string, unknown>): Promise<TokenOutcome> {
  const result = await apiRequest({ path: "/auth/refresh", method: "POST", body });
  if (!result.ok) {
    if (result.failure === "unauthorized") {
      dropUnsaved();
      endSession(sessionEndedNotice);
      return { ok: false, reason: "ended" };
    }
    return { ok: false, reason: result.failure === "offline" ? "offline" : "failed" };
  }
  const session = parseSession(result.body);
  if (session === undefined) return { ok: false, reason: "failed" };
  keepAccessToken(session);
  if (isDesktop() && !(await keepRotatedRefreshToken(result.body))) return { ok: false, reason: "failed" };
  return { ok: true, token: session.accessToken };
}

export async function refreshWithKeychain(): Promise<TokenOutcome> {
  return navigator.locks.request(refreshLockName, { mode: "exclusive" }, async (): Promise<TokenOutcome> => {
    const fresh = freshToken();
    if (fresh !== undefined) return { ok: true, token: fresh };
    if (unsavedRefreshToken !== undefined) return refreshAccessToken({ refreshToken: unsavedRefreshToken });
    let refreshToken: string | undefined;
    try {
      refreshToken = await loadRefreshToken();
    } catch {
      return { ok: false, reason: "failed" };
    }
    if (refreshToken === undefined) {
      endSession(sessionEndedNotice);
      return { ok: false, reason: "ended" };
    }
    return refreshAccessToken({ refreshToken });
  });
}

export function refreshSession(): Promise<TokenOutcome> {
  return isDesktop() ? refreshWithKeychain() : refreshAccessToken({});
}

export function getAccessToken(): Promise<TokenOutcome> {
  const fresh = freshToken();
  if (fresh !== undefined) return Promise.resolve({ ok: true, token: fresh });
  if (refreshInFlight !== undefined) return refreshInFlight;
  const refresh = refreshSession()
    .catch((): TokenOutcome => ({ ok: false, reason: "failed" }))
    .finally(() => {
      if (refreshInFlight === refresh) refreshInFlight = undefined;
    });
  refreshInFlight = refresh;
  return refresh;
}

export async function authedRequest(request: Omit<ApiRequest, "accessToken">): Promise<ApiResult> {
  const outcome = await getAccessToken();
  if (!outcome.ok) return { ok: false, failure: outcome.reason === "offline" ? "offline" : "failed" };
  return apiRequest({ ...request, accessToken: outcome.token });
}

export async function downloadWithToken(path: string): Promise<Blob | undefined> {
  const outcome = await getAccessToken();
  if (!outcome.ok) return undefined;
  return downloadBlob(path, outcome.token);
}
