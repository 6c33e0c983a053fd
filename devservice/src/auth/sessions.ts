// Sign-in links, verification with device registration, refresh and sign-out.
import type { AccountStore, TokenOwner, User } from "../store/accounts.js";
import type { Faults } from "../testing/faults.js";

export interface SessionSettings {
  webAppUrl: string;
  accessTtlMs: number;
  refreshTtlMs: number;
  signInTokenTtlMs: number;
}

export type Client = "desktop" | "web";

export interface SessionBody {
  userId: string;
  deviceId: string;
  accessToken: string;
  accessExpiresAt: number;
  refreshToken?: string;
}

export interface VerifyRequest {
  token: string;
  deviceId: string;
  deviceName: string;
  platform: string;
  cookieSession: boolean;
}

export type VerifyResult =
  | { ok: true; session: SessionBody; cookie?: string }
  | { ok: false; status: 401 | 403 | 409; error: string };

const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function normaliseEmail(value: unknown): string | undefined {
  if (typeof value !== "string") return undefined;
  const email = value.trim().toLowerCase();
  return email.length <= 254 && EMAIL_PATTERN.test(email) ? email : undefined;
}

export class Sessions {
  constructor(
    private readonly accounts: AccountStore,
    private readonly faults: Faults,
    private readonly settings: SessionSettings,
    private readonly now: () => number,
  ) {}

  /** Makes a one-time sign-in token and the web application's link that carries it. */
  signInLink(email: string, client: Client): { token: string; link: string } {
    const token = this.accounts.createSignInToken(email, client, this.now() + this.settings.signInTokenTtlMs);
    const url = new URL("/auth/callback", this.settings.webAppUrl);
    url.searchParams.set("token", token);
    if (client === "desktop") url.searchParams.set("client", "desktop");
    return { token, link: url.toString() };
  }

  /**
   * A refused device leaves the sign-in token unused: the client wipes, makes a new device id
   * and retries with the same token.
   */
  verify(request: VerifyRequest): VerifyResult {
    const now = this.now();
    const email = this.accounts.peekSignInToken(request.token, now);
    if (!email) return { ok: false, status: 401, error: "This link is invalid or expired" };
    const user = this.accounts.userByEmail(email);
    const known = this.accounts.deviceById(request.deviceId);
    if (known && (!user || known.userId !== user.id)) return { ok: false, status: 409, error: "The device belongs to another account" };
    if (known && known.revokedAt !== null) return { ok: false, status: 403, error: "The device was removed from the account" };
    const refusal = this.faults.refuseVerify.take(
      { id: 0, userId: user?.id ?? "", deviceId: request.deviceId },
      (candidate) => candidate.deviceId === undefined || candidate.deviceId === request.deviceId,
    );
    if (refusal) return { ok: false, status: refusal.status, error: "The device was refused" };
    this.accounts.useSignInToken(request.token, now);
    const account: User = user ?? this.accounts.createUser(email, now);
    this.accounts.registerDevice(
      { id: request.deviceId, userId: account.id, name: request.deviceName, platform: request.platform }, now,
    );
    const owner = { userId: account.id, deviceId: request.deviceId };
    const session = this.issueSession(owner, request.platform === "desktop");
    if (!request.cookieSession) return { ok: true, session };
    const cookie = this.accounts.issueRefreshToken(owner, "cookie", now + this.settings.refreshTtlMs);
    return { ok: true, session, cookie };
  }

  private issueSession(owner: TokenOwner, withRefreshToken: boolean): SessionBody {
    const now = this.now();
    const accessExpiresAt = now + this.settings.accessTtlMs;
    const accessToken = this.accounts.issueAccessToken(owner, accessExpiresAt);
    const session: SessionBody = { userId: owner.userId, deviceId: owner.deviceId, accessToken, accessExpiresAt };
    if (withRefreshToken) session.refreshToken = this.accounts.issueRefreshToken(owner, "desktop", now + this.settings.refreshTtlMs);
    return session;
  }

  /** A desktop refresh token works once and is replaced; a browser's cookie stays until sign-out. */
  refresh(credential: { refreshToken: string } | { cookie: string }): SessionBody | undefined {
    const now = this.now();
    const owner =
      "refreshToken" in credential
        ? this.accounts.redeemRefreshToken(credential.refreshToken, "desktop", now)
        : this.accounts.redeemRefreshToken(credential.cookie, "cookie", now);
    if (!owner || !this.isActive(owner)) return undefined;
    this.accounts.touchDevice(owner.deviceId, now);
    return this.issueSession(owner, "refreshToken" in credential);
  }

  logout(cookie: string | undefined): void {
    if (cookie) this.accounts.endRefreshToken(cookie);
  }

  /** The owner of a bearer token whose device and user still exist. */
  authenticate(accessToken: string): TokenOwner | undefined {
    const owner = this.accounts.accessTokenOwner(accessToken, this.now());
    return owner && this.isActive(owner) ? owner : undefined;
  }

  private isActive(owner: TokenOwner): boolean {
    const device = this.accounts.deviceById(owner.deviceId);
    return device !== undefined && device.revokedAt === null && device.userId === owner.userId && this.accounts.userById(owner.userId) !== undefined;
  }
}
