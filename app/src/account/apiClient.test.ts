// The client against a real HTTP server on loopback; the shell bridge and the Web Lock are the
// only stand-ins (the platform boundary), for the desktop refresh.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { accountStore, getAccount } from "./accountState";
import {
  authedRequest,
  downloadWithToken,
  forgetAccessToken,
  getAccessToken,
  isFresh,
  keepAccessToken,
  sessionEndedNotice,
} from "./accessToken";
import { apiRequest } from "./apiRequest";
import { parseSession } from "./session";
import { requestUrl, socketUrlOf } from "./serviceAddress";

interface Seen {
  method: string;
  url: string;
  headers: IncomingMessage["headers"];
  body: string;
}
type Handler = (request: Seen, response: ServerResponse) => void | Promise<void>;

let server: Server;
let origin: string;
let handler: Handler;
let seen: Seen[];

beforeAll(async () => {
  server = createServer((request, response) => {
    let body = "";
    request.on("data", (chunk) => (body += chunk));
    request.on("end", () => {
      const entry = { method: request.method ?? "", url: request.url ?? "", headers: request.headers, body };
      seen.push(entry);
      void handler(entry, response);
    });
  });
  await new Promise<void>((ready) => server.listen(0, "127.0.0.1", ready));
  origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});

afterAll(() => new Promise<void>((done) => server.close(() => done())));

beforeEach(() => {
  seen = [];
  vi.stubEnv("VITE_ORBALUNE_API_BASE_URL", `${origin}/`);
  forgetAccessToken();
  accountStore.set({ isSignedIn: true, userId: "user-1", notice: undefined });
});

afterEach(() => {
  vi.unstubAllEnvs();
  vi.unstubAllGlobals();
});

const json = (status: number, value: unknown): Handler => (_request, response) => {
  response.writeHead(status, { "content-type": "application/json" }).end(JSON.stringify(value));
};
const session = (token: string, expiresAt = Date.now() + 15 * 60_000) => ({
  userId: "user-1",
  deviceId: "device-1",
  accessToken: token,
  accessExpiresAt: expiresAt,
});

describe("Session", () => {
  it.each([
    { name: "complete", body: session("t", 5), valid: true },
    { name: "with extra fields", body: { ...session("t", 5), refreshToken: "r" }, valid: true },
    { name: "no deviceId", body: { userId: "u", accessToken: "t", accessExpiresAt: 5 }, valid: false },
    { name: "expiry as text", body: { ...session("t"), accessExpiresAt: "5" }, valid: false },
    { name: "expiry not finite", body: { ...session("t"), accessExpiresAt: null }, valid: false },
    { name: "userId a number", body: { ...session("t"), userId: 7 }, valid: false },
    { name: "a list", body: [session("t")], valid: false },
    { name: "null", body: null, valid: false },
    { name: "text", body: "session", valid: false },
  ])("a body that is $name is valid: $valid", ({ body, valid }) => {
    expect(parseSession(body) !== undefined).toBe(valid);
  });
});

describe("addresses and freshness", () => {
  it("keeps a path of the base in front of requests but not in the socket address", () => {
    expect(requestUrl("https://example.test/api", "/auth/verify")).toBe("https://example.test/api/auth/verify");
    expect(socketUrlOf("https://example.test/api", "a b&c")).toBe("wss://example.test/sync?access_token=a+b%26c");
    expect(socketUrlOf("http://127.0.0.1:3010", "t")).toBe("ws://127.0.0.1:3010/sync?access_token=t");
  });

  it("refreshes a token with exactly 60000 ms left and uses one with 60001", () => {
    expect(isFresh({ token: "t", expiresAt: 160_000 }, 100_000)).toBe(false);
    expect(isFresh({ token: "t", expiresAt: 160_001 }, 100_000)).toBe(true);
  });
});

describe("apiRequest", () => {
  it.each([
    { status: 200, text: '{"a":1}', result: { ok: true, body: { a: 1 } } },
    { status: 200, text: "", result: { ok: true, body: undefined } },
    { status: 204, text: "", result: { ok: true, body: undefined } },
    { status: 201, text: "not json", result: { ok: true, body: undefined } },
    { status: 401, text: "{}", result: { ok: false, failure: "unauthorized" } },
    { status: 403, text: "", result: { ok: false, failure: "forbidden" } },
    { status: 409, text: "", result: { ok: false, failure: "conflict" } },
    { status: 422, text: "", result: { ok: false, failure: "failed" } },
    { status: 500, text: "", result: { ok: false, failure: "failed" } },
    { status: 302, text: "", result: { ok: false, failure: "failed" } },
  ])("status $status with body '$text'", async ({ status, text, result }) => {
    handler = (_request, response) => {
      response.writeHead(status).end(text);
    };
    expect(await apiRequest({ path: "/x", method: "GET" })).toEqual(result);
  });

  it("sends JSON with its content type and the bearer token only when given, to the base and path", async () => {
    handler = json(200, {});
    await apiRequest({ path: "/auth/verify", method: "POST", body: { token: "k" }, accessToken: "secret-access" });
    await apiRequest({ path: "/devices", method: "DELETE" });
    expect(seen.map(({ method, url, body }) => ({ method, url, body }))).toEqual([
      { method: "POST", url: "/auth/verify", body: '{"token":"k"}' },
      { method: "DELETE", url: "/devices", body: "" },
    ]);
    expect([seen[0]!.headers["content-type"], seen[0]!.headers["authorization"]]).toEqual(["application/json", "Bearer secret-access"]);
    expect([seen[1]!.headers["content-type"], seen[1]!.headers["authorization"]]).toEqual([undefined, undefined]);
  });

  it("reports a service it cannot reach as offline", async () => {
    const closed = createServer();
    await new Promise<void>((ready) => closed.listen(0, "127.0.0.1", ready));
    const port = (closed.address() as AddressInfo).port;
    await new Promise<void>((done) => closed.close(() => done()));
    vi.stubEnv("VITE_ORBALUNE_API_BASE_URL", `http://127.0.0.1:${port}`);
    expect(await apiRequest({ path: "/me", method: "GET" })).toEqual({ ok: false, failure: "offline" });
    expect(await authedRequest({ path: "/me", method: "GET" })).toEqual({ ok: false, failure: "offline" });
  });
});

describe("getAccessToken in a browser (cookie refresh)", () => {
  it("makes one refresh for ten callers at once and then serves the kept token", async () => {
    handler = async (_request, response) => {
      await new Promise((resume) => setTimeout(resume, 50));
      json(200, session("fresh-1"))(_request, response);
    };
    const outcomes = await Promise.all(Array.from({ length: 10 }, () => getAccessToken()));
    expect(outcomes).toEqual(Array.from({ length: 10 }, () => ({ ok: true, token: "fresh-1" })));
    expect(seen.map(({ method, url, body }) => `${method} ${url} ${body}`)).toEqual(["POST /auth/refresh {}"]);
    expect(await getAccessToken()).toEqual({ ok: true, token: "fresh-1" });
    expect(seen).toHaveLength(1);
  });

  it("ends the session on 401 with the notice, keeps the user signed in on 500, and tries again after a failure", async () => {
    handler = json(500, {});
    expect(await getAccessToken()).toEqual({ ok: false, reason: "failed" });
    expect(getAccount()).toEqual({ isSignedIn: true, userId: "user-1", notice: undefined });

    handler = json(200, { ...session("t"), accessExpiresAt: "soon" });
    expect(await getAccessToken()).toEqual({ ok: false, reason: "failed" });

    handler = json(401, {});
    expect(await getAccessToken()).toEqual({ ok: false, reason: "ended" });
    expect(getAccount()).toEqual({ isSignedIn: false, userId: "user-1", notice: sessionEndedNotice });
    expect(seen).toHaveLength(3);
  });

  it("refreshes a token about to expire before an authed call and downloads with it", async () => {
    keepAccessToken(session("old", Date.now() + 60_000));
    handler = (request, response) => {
      if (request.url === "/auth/refresh") return json(200, session("new"))(request, response);
      response.writeHead(200, { "content-type": "application/zip" }).end(request.headers["authorization"]);
    };
    expect(await authedRequest({ path: "/me", method: "GET" })).toEqual({ ok: true, body: undefined });
    const blob = await downloadWithToken("/exports/e%201/download");
    expect(await blob?.text()).toBe("Bearer new");
    expect(seen.map((request) => [request.url, request.headers["authorization"]])).toEqual([
      ["/auth/refresh", undefined],
      ["/me", "Bearer new"],
      ["/exports/e%201/download", "Bearer new"],
    ]);
  });
});

describe("getAccessToken on the desktop (secret store)", () => {
  function desktopShell(stored: { token: string | null; failGet?: boolean; failSet?: boolean }) {
    const calls: string[] = [];
    let held = Promise.resolve();
    vi.stubGlobal("window", {
      __webshell: {
        label: "main",
        invoke: async (command: string, args: Record<string, unknown>) => {
          calls.push(command);
          if (command === "keychain_get") return stored.failGet ? Promise.reject("Couldn't access platform secure storage: locked") : stored.token;
          if (command === "keychain_set") {
            if (stored.failSet) return Promise.reject("Couldn't access platform secure storage: locked");
            stored.token = args["secret"] as string;
          }
          return null;
        },
        listen: async () => () => undefined,
      },
    });
    vi.stubGlobal("navigator", {
      locks: {
        request: <T>(_name: string, _options: unknown, work: () => Promise<T>): Promise<T> => {
          const run = held.then(work);
          held = run.then(() => undefined, () => undefined);
          return run;
        },
      },
    });
    return calls;
  }

  it("refreshes with the stored token and stores the new one", async () => {
    const stored = { token: "refresh-1" as string | null };
    desktopShell(stored);
    handler = json(200, { ...session("access-2"), refreshToken: "refresh-2" });
    expect(await getAccessToken()).toEqual({ ok: true, token: "access-2" });
    expect(seen[0]!.body).toBe('{"refreshToken":"refresh-1"}');
    expect(stored.token).toBe("refresh-2");
  });

  it.each([
    { name: "nothing stored", stored: { token: null }, reply: session("a"), reason: "ended", refreshCalls: 0 },
    { name: "the store failing", stored: { token: "r", failGet: true }, reply: session("a"), reason: "failed", refreshCalls: 0 },
    { name: "a reply without a refresh token", stored: { token: "r" }, reply: session("a"), reason: "failed", refreshCalls: 1 },
  ])("fails with $reason for $name", async ({ stored, reply, reason, refreshCalls }) => {
    desktopShell({ ...stored });
    handler = json(200, reply);
    expect(await getAccessToken()).toEqual({ ok: false, reason });
    expect(seen).toHaveLength(refreshCalls);
    expect(getAccount().isSignedIn).toBe(reason !== "ended");
  });

  it("keeps the new access token of a reply without a refresh token for later calls", async () => {
    desktopShell({ token: "r" });
    handler = json(200, session("kept"));
    expect((await getAccessToken()).ok).toBe(false);
    expect(await getAccessToken()).toEqual({ ok: true, token: "kept" });
    expect(seen).toHaveLength(1);
  });
});
