// The sign-in steps: asking for an e-mail link, starting a provider, and turning a one-time link
// token into this device's session.
import type { DatabaseAdapter } from "../database/types";
import { invoke, isDesktop } from "../shell/native";
import { trackEvent } from "../telemetry/sink";
import { keepAccessToken } from "./accessToken";
import { clearAccount, getAccount, isSignedInAccount, markSignedIn } from "./accountState";
import { apiRequest, readField } from "./apiRequest";
import { browserDeviceName, desktopDeviceName } from "./deviceName";
import { forgetDeviceId, getDeviceId } from "./deviceId";
import { countUnsent, wipeLocalDataThen } from "./localWipe";
import { clearSignInPending, markSignInPending, pendingSignInEmail } from "./pendingSignIn";
import { keepRefreshToken } from "./refreshToken";
import { apiBaseUrl } from "./serviceAddress";
import { parseSession, type Session } from "./session";

export type ClientWord = "desktop" | "web";
export type MagicLinkOutcome = "sent" | "offline" | "invalid-email" | "failed";
/** "cancelled": the user kept this device's data rather than let a sign-in replace it. */
export type VerifyOutcome = "signed-in" | "offline" | "invalid-link" | "failed" | "cancelled";

export const knownProviders = [
  { id: "google", label: "Continue with Google" },
  { id: "apple", label: "Continue with Apple" },
] as const;
export type ProviderId = (typeof knownProviders)[number]["id"];

export function clientWord(): ClientWord {
  return isDesktop() ? "desktop" : "web";
}

export async function requestMagicLink(email: string): Promise<MagicLinkOutcome> {
  const result = await apiRequest({ path: "/auth/magic-link", method: "POST", body: { email, client: clientWord() } });
  if (result.ok) {
    markSignInPending(Date.now(), email);
    return "sent";
  }
  if (result.failure === "offline") return "offline";
  if (result.failure === "failed") return "invalid-email";
  return "failed";
}

export async function fetchProviders(): Promise<ProviderId[]> {
  const result = await apiRequest({ path: "/auth/oauth/providers", method: "GET" });
  const providers = result.ok ? readField(result.body, "providers") : undefined;
  if (!Array.isArray(providers)) return [];
  const known = new Set<string>(knownProviders.map((provider) => provider.id));
  const offered: ProviderId[] = [];
  for (const id of providers) {
    if (typeof id === "string" && known.has(id) && !offered.includes(id as ProviderId)) offered.push(id as ProviderId);
  }
  return offered;
}

export function oauthStartUrl(provider: ProviderId, client: ClientWord = clientWord()): string {
  return `${apiBaseUrl()}/auth/oauth/${encodeURIComponent(provider)}/start?client=${client}`;
}

export async function openInBrowser(url: string): Promise<void> {
  await invoke("plugin:opener|open_url", { url, with: null });
}

export async function startOAuth(provider: ProviderId): Promise<void> {
  markSignInPending();
  const url = oauthStartUrl(provider);
  if (isDesktop()) await openInBrowser(url);
  else window.location.assign(url);
}

export interface ReplaceQuestion {
  /** Changes in the outbox that the wipe would lose. */
  unsent: number;
  /** Someone is signed in on this device now, whose account this sign-in would replace. */
  isSignedIn: boolean;
}

export interface AccountQuestion {
  /** The address this device asked a link for. */
  asked: string;
  /** The address of the account the link signs in to. */
  verified: string;
}

export interface VerifyOptions {
  /**
   * Asked before a sign-in deletes local data while someone is signed in or while changes were
   * never sent; without it such a sign-in is cancelled.
   */
  confirmReplace?: (question: ReplaceQuestion) => Promise<boolean>;
  /**
   * Asked before finishing a sign-in whose account is not the one this device asked a link for;
   * without it such a sign-in is cancelled.
   */
  confirmAccount?: (question: AccountQuestion) => Promise<boolean>;
}

function sameAddress(a: string, b: string): boolean {
  return a.trim().toLowerCase() === b.trim().toLowerCase();
}

/**
 * While a link this device asked for is pending, a link for another account (sent by someone
 * else, or opened by another program) finishes only when the user says so. A provider sign-in
 * names no address and is not asked about.
 */
async function accountCheck(session: Session, options: VerifyOptions): Promise<VerifyOutcome | undefined> {
  const asked = pendingSignInEmail();
  if (asked === undefined) return undefined;
  const me = await apiRequest({ path: "/me", method: "GET", accessToken: session.accessToken });
  const verified = me.ok ? readField(me.body, "email") : undefined;
  if (typeof verified !== "string") {
    await dropSession(session);
    return me.ok || me.failure !== "offline" ? "failed" : "offline";
  }
  if (sameAddress(verified, asked)) return undefined;
  if ((await options.confirmAccount?.({ asked, verified })) === true) return undefined;
  await dropSession(session);
  return "cancelled";
}

async function mayReplaceLocalData(db: DatabaseAdapter, options: VerifyOptions): Promise<boolean> {
  const question = { unsent: await countUnsent(db), isSignedIn: isSignedInAccount(getAccount()) };
  if (question.unsent === 0 && !question.isSignedIn) return true;
  return (await options.confirmReplace?.(question)) ?? false;
}

/** A session made for a sign-in the user then declined is ended on the service again. */
async function dropSession(session: Session): Promise<void> {
  await apiRequest({ path: `/devices/${encodeURIComponent(getDeviceId())}`, method: "DELETE", accessToken: session.accessToken });
  await apiRequest({ path: "/auth/logout", method: "POST", body: {} });
}

export async function verifySignIn(
  token: string,
  db: DatabaseAdapter,
  retryAllowed: boolean,
  options: VerifyOptions = {},
): Promise<VerifyOutcome> {
  const desktop = isDesktop();
  const userAgent = typeof navigator === "undefined" ? "" : navigator.userAgent;
  const body = desktop
    ? { token, deviceId: getDeviceId(), deviceName: desktopDeviceName(userAgent), platform: "desktop" }
    : { token, deviceId: getDeviceId(), deviceName: browserDeviceName(userAgent), platform: "web", session: "cookie" };
  const result = await apiRequest({ path: "/auth/verify", method: "POST", body });
  if (!result.ok) {
    if (result.failure === "offline") return "offline";
    if (result.failure === "unauthorized") return "invalid-link";
    if ((result.failure === "forbidden" || result.failure === "conflict") && retryAllowed) {
      if (!(await mayReplaceLocalData(db, options))) return "cancelled";
      await wipeLocalDataThen(db, () => {
        forgetDeviceId();
        clearAccount();
      });
      return verifySignIn(token, db, false, options);
    }
    return "failed";
  }
  const session = parseSession(result.body);
  if (session === undefined) return "failed";
  const refused = await accountCheck(session, options);
  if (refused !== undefined) return refused;
  const finish = async (): Promise<VerifyOutcome> => {
    if (desktop && !(await keepRefreshToken(result.body))) return "failed";
    keepAccessToken(session);
    markSignedIn(session.userId);
    // Provider sign-ins also end in a verified token, so they report the same method.
    trackEvent({ name: "signed_in", method: "email_link" });
    clearSignInPending();
    return "signed-in";
  };
  const knownUser = getAccount().userId;
  if (knownUser === undefined || knownUser === session.userId) return finish();
  if (!(await mayReplaceLocalData(db, options))) {
    await dropSession(session);
    return "cancelled";
  }
  // Another user: their session is stored before any engine may start on the emptied database.
  return wipeLocalDataThen(db, finish);
}

const verifications = new Map<string, Promise<VerifyOutcome>>();

/** One verify per token for the life of the page: a token is never sent twice. */
export function verifyOnce(token: string, db: DatabaseAdapter, options: VerifyOptions = {}): Promise<VerifyOutcome> {
  let verification = verifications.get(token);
  if (verification === undefined) {
    verification = verifySignIn(token, db, true, options).catch((): VerifyOutcome => "failed");
    verifications.set(token, verification);
  }
  return verification;
}
