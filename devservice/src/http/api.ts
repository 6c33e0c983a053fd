// The service's HTTP API: sign-in, account, devices, exports and the update manifest.
import type { IncomingMessage, ServerResponse } from "node:http";
import { normaliseEmail, type Client, type Sessions } from "../auth/sessions.js";
import type { AccountStore, TokenOwner } from "../store/accounts.js";
import type { ExportStore } from "../store/exportStore.js";
import type { SyncHub } from "../sync/hub.js";
import { providerPageHtml } from "./providerPage.js";
import {
  bearerToken, HttpError, readBody, readCookie, readJsonObject, redirect, sendEmpty, sendError, sendHtml, sendJson,
} from "./respond.js";

export const SESSION_COOKIE = "orbalune_session";
const DELETION_DELAY_MS = 7 * 24 * 60 * 60 * 1000;

export interface ApiDeps {
  sessions: Sessions;
  accounts: AccountStore;
  exports: ExportStore;
  hub: SyncHub;
  allowedOrigins: ReadonlySet<string>;
  providers: readonly string[];
  webAppUrl: string;
  refreshTtlMs: number;
  now: () => number;
  /** Called with every sign-in link made, in place of sending an e-mail. */
  onSignInLink: (email: string, link: string, token: string, client: Client) => void;
  requestExport: (userId: string) => { id: string; status: string; createdAt: number };
  /** Test mode only: a canned answer that replaces the next one of this method and path. */
  cannedAnswer?: (method: string, path: string) => { status: number; body?: unknown } | undefined;
  log: (line: string) => void;
}

type Handler = (request: IncomingMessage, response: ServerResponse, params: string[]) => Promise<void> | void;
type AuthedHandler = (request: IncomingMessage, response: ServerResponse, owner: TokenOwner, params: string[]) => Promise<void> | void;

interface Route {
  method: string;
  pattern: RegExp;
  handler: Handler;
}

function clientOf(value: unknown): Client | undefined {
  if (value === undefined || value === "web") return "web";
  return value === "desktop" ? "desktop" : undefined;
}

export function createApi(deps: ApiDeps) {
  const authed = (handler: AuthedHandler): Handler => (request, response, params) => {
    const token = bearerToken(request);
    const owner = token ? deps.sessions.authenticate(token) : undefined;
    if (!owner) return sendError(response, 401, "A valid access token is required");
    return handler(request, response, owner, params);
  };

  const sessionCookie = (value: string, maxAgeSeconds: number): string =>
    `${SESSION_COOKIE}=${value}; Path=/auth; HttpOnly; SameSite=Lax; Max-Age=${maxAgeSeconds}`;

  /** Cookie-bearing calls from a page must come from an allowed origin. */
  const cookieOriginAllowed = (request: IncomingMessage): boolean => {
    const origin = request.headers.origin;
    return origin === undefined || deps.allowedOrigins.has(origin);
  };

  const routes: Route[] = [
    {
      method: "POST", pattern: /^\/auth\/magic-link$/, handler: async (request, response) => {
        const body = await readJsonObject(request);
        const email = normaliseEmail(body.email);
        const client = clientOf(body.client);
        if (!email) return sendError(response, 422, "Enter a valid email address");
        if (!client) return sendError(response, 422, "client must be desktop or web");
        const { token, link } = deps.sessions.signInLink(email, client);
        deps.onSignInLink(email, link, token, client);
        sendEmpty(response);
      },
    },
    {
      method: "GET", pattern: /^\/auth\/oauth\/providers$/, handler: (_request, response) => {
        sendJson(response, 200, { providers: deps.providers });
      },
    },
    {
      method: "GET", pattern: /^\/auth\/oauth\/([^/]+)\/start$/, handler: (request, response, [provider]) => {
        if (!provider || !deps.providers.includes(provider)) return sendError(response, 404, "Unknown provider");
        const client = clientOf(new URL(request.url ?? "/", "http://x").searchParams.get("client") ?? undefined);
        if (!client) return sendError(response, 400, "client must be desktop or web");
        sendHtml(response, 200, providerPageHtml(provider, client), [new URL(deps.webAppUrl).origin]);
      },
    },
    {
      method: "POST", pattern: /^\/auth\/oauth\/([^/]+)\/start$/, handler: async (request, response, [provider]) => {
        if (!provider || !deps.providers.includes(provider)) return sendError(response, 404, "Unknown provider");
        const form = new URLSearchParams(await readBody(request));
        const client = clientOf(form.get("client") ?? undefined);
        if (!client) return sendError(response, 400, "client must be desktop or web");
        const callback = new URL("/auth/callback", deps.webAppUrl);
        if (form.get("action") === "cancel") {
          callback.searchParams.set("error", "oauth_failed");
          return redirect(response, callback.toString());
        }
        const email = normaliseEmail(form.get("email") ?? undefined);
        if (!email) return sendHtml(response, 422, providerPageHtml(provider, client, "Enter a valid email address."), [new URL(deps.webAppUrl).origin]);
        const { link } = deps.sessions.signInLink(email, client);
        redirect(response, link);
      },
    },
    {
      method: "POST", pattern: /^\/auth\/verify$/, handler: async (request, response) => {
        const body = await readJsonObject(request);
        const { token, deviceId, deviceName, platform } = body;
        if (typeof token !== "string" || token === "") return sendError(response, 400, "token is required");
        if (typeof deviceId !== "string" || deviceId === "" || deviceId.length > 128) return sendError(response, 400, "deviceId is required");
        if (typeof deviceName !== "string" || deviceName.length > 200) return sendError(response, 400, "deviceName is required");
        if (typeof platform !== "string" || platform === "" || platform.length > 40) return sendError(response, 400, "platform is required");
        if (body.session !== undefined && body.session !== "cookie") return sendError(response, 400, "session must be cookie");
        const result = deps.sessions.verify({ token, deviceId, deviceName, platform, cookieSession: body.session === "cookie" });
        if (!result.ok) return sendError(response, result.status, result.error);
        if (result.cookie) response.setHeader("set-cookie", sessionCookie(result.cookie, Math.floor(deps.refreshTtlMs / 1000)));
        sendJson(response, 200, result.session);
      },
    },
    {
      method: "POST", pattern: /^\/auth\/refresh$/, handler: async (request, response) => {
        const body = await readJsonObject(request);
        let session;
        if (body.refreshToken !== undefined) {
          if (typeof body.refreshToken !== "string") return sendError(response, 400, "refreshToken must be text");
          session = deps.sessions.refresh({ refreshToken: body.refreshToken });
        } else {
          const cookie = readCookie(request, SESSION_COOKIE);
          if (cookie && !cookieOriginAllowed(request)) return sendError(response, 403, "Origin not allowed");
          session = cookie ? deps.sessions.refresh({ cookie }) : undefined;
        }
        if (!session) return sendError(response, 401, "The session has ended");
        sendJson(response, 200, session);
      },
    },
    {
      method: "POST", pattern: /^\/auth\/logout$/, handler: async (request, response) => {
        await readBody(request);
        const cookie = readCookie(request, SESSION_COOKIE);
        if (cookie && !cookieOriginAllowed(request)) return sendError(response, 403, "Origin not allowed");
        deps.sessions.logout(cookie);
        response.setHeader("set-cookie", sessionCookie("", 0));
        sendEmpty(response);
      },
    },
    {
      method: "GET", pattern: /^\/me$/, handler: authed((_request, response, owner) => {
        const user = deps.accounts.userById(owner.userId);
        if (!user) return sendError(response, 401, "Unknown account");
        sendJson(response, 200, user.deletionAt === null ? { email: user.email } : { email: user.email, deletionAt: user.deletionAt });
      }),
    },
    {
      method: "POST", pattern: /^\/me\/deletion$/, handler: authed((_request, response, owner) => {
        const user = deps.accounts.userById(owner.userId);
        if (!user) return sendError(response, 401, "Unknown account");
        const deletionAt = user.deletionAt ?? deps.now() + DELETION_DELAY_MS;
        deps.accounts.setDeletion(owner.userId, deletionAt);
        sendJson(response, 200, { deletionAt });
      }),
    },
    {
      method: "DELETE", pattern: /^\/me\/deletion$/, handler: authed((_request, response, owner) => {
        deps.accounts.setDeletion(owner.userId, null);
        sendEmpty(response);
      }),
    },
    {
      method: "GET", pattern: /^\/devices$/, handler: authed((_request, response, owner) => {
        const devices = deps.accounts.activeDevices(owner.userId).map((device) => {
          const entry: Record<string, unknown> = { id: device.id, name: device.name, platform: device.platform, createdAt: device.createdAt };
          if (device.lastSeenAt !== null) entry.lastSeenAt = device.lastSeenAt;
          return entry;
        });
        sendJson(response, 200, { devices, currentDeviceId: owner.deviceId });
      }),
    },
    {
      method: "DELETE", pattern: /^\/devices\/([^/]+)$/, handler: authed((_request, response, owner, [encodedId]) => {
        const deviceId = decodeURIComponent(encodedId ?? "");
        const device = deps.accounts.deviceById(deviceId);
        if (!device || device.userId !== owner.userId || device.revokedAt !== null) return sendError(response, 404, "Unknown device");
        deps.accounts.revokeDevice(deviceId, deps.now());
        deps.hub.revokeDevice(deviceId);
        deps.log("device revoked");
        sendEmpty(response);
      }),
    },
    {
      method: "GET", pattern: /^\/exports$/, handler: authed((_request, response, owner) => {
        const exports = deps.exports.list(owner.userId).map(({ id, status, createdAt, expiresAt }) =>
          expiresAt === null ? { id, status, createdAt } : { id, status, createdAt, expiresAt });
        sendJson(response, 200, { exports });
      }),
    },
    {
      method: "POST", pattern: /^\/exports$/, handler: authed(async (request, response, owner) => {
        await readBody(request);
        sendJson(response, 202, deps.requestExport(owner.userId));
      }),
    },
    {
      method: "GET", pattern: /^\/exports\/([^/]+)\/download$/, handler: authed((_request, response, owner, [encodedId]) => {
        const entry = deps.exports.find(owner.userId, decodeURIComponent(encodedId ?? ""));
        if (!entry) return sendError(response, 404, "Unknown export");
        if (entry.status !== "ready" || !entry.archive) return sendError(response, 409, "The export is not ready yet");
        if (entry.expiresAt !== null && entry.expiresAt <= deps.now()) return sendError(response, 410, "The download link has expired");
        response.writeHead(200, {
          "content-type": "application/zip",
          "content-length": entry.archive.length,
          "content-disposition": 'attachment; filename="orbalune-export.zip"',
        });
        response.end(entry.archive);
      }),
    },
    {
      // No update is ever offered by the local service.
      method: "GET", pattern: /^\/desktop\/updates\/[^/]+\/[^/]+\/[^/]+$/, handler: (_request, response) => sendEmpty(response),
    },
  ];

  function applyCors(request: IncomingMessage, response: ServerResponse): boolean {
    const origin = request.headers.origin;
    if (origin === undefined || !deps.allowedOrigins.has(origin)) return false;
    response.setHeader("access-control-allow-origin", origin);
    response.setHeader("access-control-allow-credentials", "true");
    response.setHeader("vary", "Origin");
    return true;
  }

  return async function handle(request: IncomingMessage, response: ServerResponse): Promise<void> {
    const path = new URL(request.url ?? "/", "http://service.invalid").pathname;
    deps.log(`${request.method} ${path}`);
    const allowed = applyCors(request, response);
    if (request.method === "OPTIONS") {
      if (!allowed) return sendError(response, 403, "Origin not allowed");
      response.setHeader("access-control-allow-methods", "GET, POST, DELETE");
      response.setHeader("access-control-allow-headers", "content-type, authorization");
      response.setHeader("access-control-max-age", "600");
      return sendEmpty(response);
    }
    const canned = deps.cannedAnswer?.(request.method ?? "", path);
    if (canned) {
      await readBody(request).catch(() => undefined);
      return canned.body === undefined ? sendEmpty(response, canned.status) : sendJson(response, canned.status, canned.body);
    }
    const matching = routes.filter((route) => route.pattern.test(path));
    if (matching.length === 0) return sendError(response, 404, "Not found");
    const route = matching.find((candidate) => candidate.method === request.method);
    if (!route) {
      response.setHeader("allow", [...new Set(matching.map((candidate) => candidate.method))].join(", "));
      return sendError(response, 405, "Method not allowed");
    }
    const params = (route.pattern.exec(path) ?? []).slice(1);
    try {
      await route.handler(request, response, params);
    } catch (error) {
      if (error instanceof HttpError) return sendError(response, error.status, error.message);
      if (error instanceof URIError) return sendError(response, 400, "Malformed path");
      deps.log(`request failed: ${error instanceof Error ? error.message : String(error)}`);
      if (!response.headersSent) sendError(response, 500, "Internal error");
      else response.destroy();
    }
  };
}
