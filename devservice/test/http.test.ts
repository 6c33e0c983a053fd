import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import * as Y from "yjs";
import type { DevService } from "../src/service.js";
import { call, newRowBatch, ScriptedClient, signIn, startTestService } from "./helpers.js";

const DAY = 24 * 60 * 60 * 1000;

describe("HTTP API", () => {
  let service: DevService;
  let base: string;
  before(async () => {
    service = await startTestService();
    base = service.url;
  });
  after(async () => {
    await service.close();
  });

  test("magic link: statuses, and the link points at the web app's callback", async () => {
    const cases: [string, { body?: unknown; rawBody?: string }, number][] = [
      ["valid desktop", { body: { email: " Person@Example.com ", client: "desktop" } }, 204],
      ["valid web", { body: { email: "web@example.com", client: "web" } }, 204],
      ["not an address", { body: { email: "nobody", client: "web" } }, 422],
      ["no email", { body: { client: "web" } }, 422],
      ["unknown client", { body: { email: "a@example.com", client: "tv" } }, 422],
      ["not JSON", { rawBody: "{", }, 400],
    ];
    for (const [name, options, status] of cases) {
      const result = await call(base, "POST", "/auth/magic-link", { ...options, headers: { "content-type": "application/json" } });
      assert.equal(result.status, status, name);
    }
    const desktop = new URL(service.lastSignInLink("person@example.com")!.link);
    assert.equal(`${desktop.origin}${desktop.pathname}`, "http://127.0.0.1:5180/auth/callback");
    assert.equal(desktop.searchParams.get("client"), "desktop");
    assert.ok((desktop.searchParams.get("token") ?? "").length >= 32);
    assert.equal(new URL(service.lastSignInLink("web@example.com")!.link).searchParams.get("client"), null);
  });

  test("providers and the local provider page finish with a redirect to the callback", async () => {
    assert.deepEqual((await call(base, "GET", "/auth/oauth/providers")).json, { providers: ["google", "apple"] });
    const page = await call(base, "GET", "/auth/oauth/google/start?client=desktop");
    assert.equal(page.status, 200);
    assert.match(Buffer.from(page.bytes).toString(), /name="email"/);
    assert.equal((await call(base, "GET", "/auth/oauth/myspace/start?client=web")).status, 404);
    assert.equal((await call(base, "GET", "/auth/oauth/google/start?client=tv")).status, 400);

    const form = (fields: Record<string, string>) => ({
      rawBody: new URLSearchParams(fields).toString(), headers: { "content-type": "application/x-www-form-urlencoded" },
    });
    const done = await call(base, "POST", "/auth/oauth/apple/start", form({ email: "oauth@example.com", client: "desktop", action: "continue" }));
    assert.equal(done.status, 303);
    const location = new URL(done.headers.get("location")!);
    assert.equal(location.pathname, "/auth/callback");
    assert.equal(location.searchParams.get("client"), "desktop");
    const verified = await call(base, "POST", "/auth/verify", {
      body: { token: location.searchParams.get("token"), deviceId: randomUUID(), deviceName: "Desktop app on Linux", platform: "desktop" },
    });
    assert.equal(verified.status, 200);

    const cancelled = await call(base, "POST", "/auth/oauth/apple/start", form({ client: "desktop", action: "cancel" }));
    assert.equal(new URL(cancelled.headers.get("location")!).search, "?error=oauth_failed");
    assert.equal((await call(base, "POST", "/auth/oauth/apple/start", form({ email: "x", client: "web" }))).status, 422);
  });

  test("verify: a token works once, refused devices keep it usable, bad bodies are refused", async () => {
    const email = `${randomUUID()}@example.com`;
    await call(base, "POST", "/auth/magic-link", { body: { email, client: "desktop" } });
    const token = service.lastSignInLink(email)!.token;
    const verify = (deviceId: string, extra: Record<string, unknown> = {}) =>
      call(base, "POST", "/auth/verify", { body: { token, deviceId, deviceName: "Desktop app on Linux", platform: "desktop", ...extra } });

    for (const body of [{}, { token }, { token, deviceId: "d", deviceName: "n", platform: "desktop", session: "jar" }]) {
      assert.equal((await call(base, "POST", "/auth/verify", { body })).status, 400);
    }
    assert.equal((await call(base, "POST", "/auth/verify", { body: { token: "wrong", deviceId: "d", deviceName: "n", platform: "web" } })).status, 401);

    service.faults.refuseVerify.add({ status: 409 }, 1);
    assert.equal((await verify("first-device")).status, 409);
    const other = await signIn(service, `${randomUUID()}@example.com`);
    assert.equal((await verify(other.deviceId)).status, 409, "a device of another account");

    const ok = await verify("second-device");
    assert.equal(ok.status, 200);
    assert.deepEqual(Object.keys(ok.json).sort(), ["accessExpiresAt", "accessToken", "deviceId", "refreshToken", "userId"]);
    assert.equal(ok.json.deviceId, "second-device");
    assert.equal((await verify("third-device")).status, 401, "used up");
  });

  test("a revoked device id is refused with 403 at verify", async () => {
    const email = `${randomUUID()}@example.com`;
    const session = await signIn(service, email);
    service.revokeDevice(session.deviceId);
    await call(base, "POST", "/auth/magic-link", { body: { email, client: "desktop" } });
    const result = await call(base, "POST", "/auth/verify", {
      body: { token: service.lastSignInLink(email)!.token, deviceId: session.deviceId, deviceName: "n", platform: "desktop" },
    });
    assert.equal(result.status, 403);
  });

  test("desktop refresh tokens rotate and work once", async () => {
    const session = await signIn(service, `${randomUUID()}@example.com`);
    const first = await call(base, "POST", "/auth/refresh", { body: { refreshToken: session.refreshToken } });
    assert.equal(first.status, 200);
    assert.notEqual(first.json.refreshToken, session.refreshToken);
    assert.equal(first.json.userId, session.userId);
    assert.equal((await call(base, "POST", "/auth/refresh", { body: { refreshToken: session.refreshToken } })).status, 401, "reused");
    assert.equal((await call(base, "POST", "/auth/refresh", { body: { refreshToken: first.json.refreshToken } })).status, 200);
    assert.equal((await call(base, "POST", "/auth/refresh", { body: {} })).status, 401, "no credential");
    assert.equal((await call(base, "POST", "/auth/refresh", { body: { refreshToken: 5 } })).status, 400);
    assert.equal((await call(base, "GET", "/me", { token: first.json.accessToken })).status, 200);
  });

  test("browser sessions live in an HttpOnly cookie until logout", async () => {
    const session = await signIn(service, `${randomUUID()}@example.com`, { platform: "web", cookie: true });
    assert.equal(session.refreshToken, undefined);
    assert.ok(session.cookie);
    const origin = "http://127.0.0.1:5180";
    const refresh = (cookie: string, from = origin) => call(base, "POST", "/auth/refresh", { body: {}, headers: { cookie, origin: from } });
    const verifyCookie = await (async () => {
      const email = `${randomUUID()}@example.com`;
      await call(base, "POST", "/auth/magic-link", { body: { email, client: "web" } });
      return call(base, "POST", "/auth/verify", {
        body: { token: service.lastSignInLink(email)!.token, deviceId: randomUUID(), deviceName: "Chrome on Linux", platform: "web", session: "cookie" },
      });
    })();
    assert.match(verifyCookie.headers.get("set-cookie")!, /^orbalune_session=[^;]+; Path=\/auth; HttpOnly; SameSite=Lax; Max-Age=\d+$/);
    assert.equal((await refresh(session.cookie!)).status, 200);
    assert.equal((await refresh(session.cookie!)).status, 200, "the cookie is not used up");
    assert.equal((await refresh(session.cookie!, "http://evil.example")).status, 403);
    const logout = await call(base, "POST", "/auth/logout", { body: {}, headers: { cookie: session.cookie!, origin } });
    assert.equal(logout.status, 204);
    assert.match(logout.headers.get("set-cookie")!, /Max-Age=0/);
    assert.equal((await refresh(session.cookie!)).status, 401);
    assert.equal((await call(base, "POST", "/auth/logout", { body: {} })).status, 204);
  });

  test("authenticated endpoints refuse missing, wrong and expired tokens", async () => {
    const session = await signIn(service, `${randomUUID()}@example.com`);
    const paths: [string, string][] = [["GET", "/me"], ["POST", "/me/deletion"], ["DELETE", "/me/deletion"], ["GET", "/devices"],
      ["DELETE", "/devices/x"], ["GET", "/exports"], ["POST", "/exports"], ["GET", "/exports/x/download"]];
    for (const [method, path] of paths) {
      assert.equal((await call(base, method, path)).status, 401, `${method} ${path} without token`);
      assert.equal((await call(base, method, path, { token: "forged" })).status, 401, `${method} ${path} forged`);
    }
    service.advanceClock(16 * 60 * 1000);
    try {
      assert.equal((await call(base, "GET", "/me", { token: session.accessToken })).status, 401, "expired");
    } finally {
      service.advanceClock(-16 * 60 * 1000);
    }
  });

  test("account deletion is scheduled in seven days, can be cancelled, and happens when due", async () => {
    const email = `${randomUUID()}@example.com`;
    const session = await signIn(service, email);
    const token = session.accessToken;
    assert.deepEqual((await call(base, "GET", "/me", { token })).json, { email });
    const scheduled = await call(base, "POST", "/me/deletion", { token });
    assert.equal(scheduled.status, 200);
    assert.ok(Math.abs(scheduled.json.deletionAt - (service.now() + 7 * DAY)) < 5000);
    assert.deepEqual((await call(base, "GET", "/me", { token })).json, { email, deletionAt: scheduled.json.deletionAt });
    assert.equal((await call(base, "DELETE", "/me/deletion", { token })).status, 204);
    assert.deepEqual((await call(base, "GET", "/me", { token })).json, { email });

    await call(base, "POST", "/me/deletion", { token });
    const { client } = await ScriptedClient.welcomed(service, session);
    service.advanceClock(7 * DAY + 1000);
    try {
      assert.equal(service.sweepDeletions(), 1);
      assert.equal(await client.closed(), 4003);
      assert.equal(service.accounts.userByEmail(email), undefined);
      assert.equal((await call(base, "GET", "/me", { token })).status, 401);
    } finally {
      service.advanceClock(-(7 * DAY + 1000));
    }
  });

  test("devices are listed and a revoked one loses its sockets, refresh token and cookie", async () => {
    const email = `${randomUUID()}@example.com`;
    const mine = await signIn(service, email, { platform: "web", cookie: true });
    const lost = await signIn(service, email);
    const lostBrowser = await signIn(service, email, { platform: "web", cookie: true });
    const list = await call(base, "GET", "/devices", { token: mine.accessToken });
    assert.equal(list.json.currentDeviceId, mine.deviceId);
    assert.deepEqual(list.json.devices.map((device: { id: string }) => device.id).sort(), [mine.deviceId, lost.deviceId, lostBrowser.deviceId].sort());
    for (const device of list.json.devices) assert.deepEqual(Object.keys(device).sort(), ["createdAt", "id", "lastSeenAt", "name", "platform"]);

    const { client } = await ScriptedClient.welcomed(service, lost);
    assert.equal((await call(base, "DELETE", `/devices/${encodeURIComponent(lost.deviceId)}`, { token: mine.accessToken })).status, 204);
    assert.deepEqual(await client.next((message) => message.type === "revoked"), { type: "revoked" });
    assert.equal(await client.closed(), 4001);
    assert.equal((await call(base, "POST", "/auth/refresh", { body: { refreshToken: lost.refreshToken } })).status, 401);
    assert.equal((await call(base, "GET", "/me", { token: lost.accessToken })).status, 401);

    await call(base, "DELETE", `/devices/${lostBrowser.deviceId}`, { token: mine.accessToken });
    assert.equal((await call(base, "POST", "/auth/refresh", { body: {}, headers: { cookie: lostBrowser.cookie! } })).status, 401);
    assert.equal((await call(base, "POST", "/auth/refresh", { body: {}, headers: { cookie: mine.cookie! } })).status, 200);

    const stranger = await signIn(service, `${randomUUID()}@example.com`);
    assert.equal((await call(base, "DELETE", `/devices/${stranger.deviceId}`, { token: mine.accessToken })).status, 404, "another user's device");
    assert.equal((await call(base, "DELETE", `/devices/${lost.deviceId}`, { token: mine.accessToken })).status, 404, "already revoked");
    assert.equal((await call(base, "GET", "/devices", { token: mine.accessToken })).json.devices.length, 1);
  });

  test("exports go from pending to ready and download as a zip of the user's data", async () => {
    const session = await signIn(service, `${randomUUID()}@example.com`);
    const { client } = await ScriptedClient.welcomed(service, session);
    client.send({ type: "push", changes: newRowBatch(session, "tasks", "t-1", { title: "Exported task" }) });
    await client.next((message) => message.type === "ack");
    const doc = new Y.Doc();
    doc.getText("body").insert(0, "note body");
    service.notes.append(session.userId, "n-1", Y.encodeStateAsUpdate(doc));
    client.close();

    const token = session.accessToken;
    const requested = await call(base, "POST", "/exports", { token });
    assert.equal(requested.status, 202);
    const listed = (await call(base, "GET", "/exports", { token })).json.exports;
    assert.deepEqual(listed, [{ id: requested.json.id, status: "pending", createdAt: requested.json.createdAt }]);
    assert.equal((await call(base, "GET", `/exports/${requested.json.id}/download`, { token })).status, 409);
    await new Promise((resolve) => setTimeout(resolve, 100));
    const ready = (await call(base, "GET", "/exports", { token })).json.exports[0];
    assert.equal(ready.status, "ready");
    assert.equal(typeof ready.expiresAt, "number");

    const download = await call(base, "GET", `/exports/${ready.id}/download`, { token });
    assert.equal(download.status, 200);
    assert.equal(download.headers.get("content-type"), "application/zip");
    const directory = mkdtempSync(join(tmpdir(), "export-"));
    try {
      const file = join(directory, "orbalune-export.zip");
      writeFileSync(file, download.bytes);
      // An independent reader checks the archive: Python's zipfile with its CRC test.
      const listing = JSON.parse(execFileSync("python3", ["-c", `
import json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
print(json.dumps({"names": sorted(z.namelist()), "tasks": json.loads(z.read("tasks.json"))}))`, file]).toString());
      assert.deepEqual(listing.names, ["account.json", "areas.json", "devices.json", "events.json", "links.json", "notes.json", "notes/n-1.yjs", "tasks.json"]);
      assert.deepEqual(listing.tasks, [{ id: "t-1", created_at: 1_700_000_000_000, title: "Exported task" }]);
    } finally {
      rmSync(directory, { recursive: true, force: true });
    }
    const stranger = await signIn(service, `${randomUUID()}@example.com`);
    assert.equal((await call(base, "GET", `/exports/${ready.id}/download`, { token: stranger.accessToken })).status, 404);
    service.advanceClock(DAY + 1000);
    try {
      const refreshed = await call(base, "POST", "/auth/refresh", { body: { refreshToken: session.refreshToken } });
      assert.equal((await call(base, "GET", `/exports/${ready.id}/download`, { token: refreshed.json.accessToken })).status, 410);
    } finally {
      service.advanceClock(-(DAY + 1000));
    }
  });

  test("update manifest, CORS, unknown paths and methods, oversized bodies", async () => {
    assert.equal((await call(base, "GET", "/desktop/updates/linux/x86_64/0.1.0")).status, 204);
    assert.equal((await call(base, "GET", "/desktop/updates/linux/x86_64")).status, 404);
    for (const origin of ["http://127.0.0.1:5180", "http://localhost:5180", "app://localhost"]) {
      const preflight = await call(base, "OPTIONS", "/me", { headers: { origin, "access-control-request-method": "GET" } });
      assert.equal(preflight.status, 204, origin);
      assert.equal(preflight.headers.get("access-control-allow-origin"), origin);
      assert.equal(preflight.headers.get("access-control-allow-credentials"), "true");
      assert.match(preflight.headers.get("access-control-allow-headers")!, /authorization/);
    }
    const foreign = await call(base, "OPTIONS", "/me", { headers: { origin: "http://evil.example" } });
    assert.equal(foreign.status, 403);
    assert.equal(foreign.headers.get("access-control-allow-origin"), null);
    assert.equal((await call(base, "GET", "/auth/oauth/providers", { headers: { origin: "http://evil.example" } })).headers.get("access-control-allow-origin"), null);
    assert.equal((await call(base, "GET", "/nowhere")).status, 404);
    assert.equal((await call(base, "PUT", "/me")).status, 405);
    assert.equal((await call(base, "POST", "/auth/magic-link", { rawBody: "x".repeat(2 * 1024 * 1024) })).status, 413);
  });
});

describe("configuration", () => {
  test("allowed origins and the web app address are settings", async () => {
    const custom = await startTestService({ allowedOrigins: ["https://app.example"], webAppUrl: "https://app.example" });
    try {
      const allowed = await call(custom.url, "OPTIONS", "/me", { headers: { origin: "https://app.example" } });
      assert.equal(allowed.status, 204);
      assert.equal((await call(custom.url, "OPTIONS", "/me", { headers: { origin: "http://127.0.0.1:5180" } })).status, 403);
      await call(custom.url, "POST", "/auth/magic-link", { body: { email: "c@example.com", client: "web" } });
      assert.ok(custom.lastSignInLink("c@example.com")!.link.startsWith("https://app.example/auth/callback?token="));
    } finally {
      await custom.close();
    }
  });
});
