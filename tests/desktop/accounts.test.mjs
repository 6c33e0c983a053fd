// Accounts in the real program: the sign-in hand-over from the browser through the deep link of a
// second launch, the refresh token kept only in the secret store (a gnome-keyring of this test's
// own on the private session bus), windows taking turns to refresh, a deep link nobody asked for,
// and a device removed on the service. The dev service runs on 127.0.0.1:3010, the one address
// the shell's policy lets development builds reach.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import {
  handOver, launchAgain, prepareDesktopHome, requestSignInLink, serveWebBuild, sleep, startAccountWorld, startService,
} from "./accountSupport.mjs";
import { startApp } from "./harness.mjs";

function filesUnder(directory) {
  return readdirSync(directory, { withFileTypes: true }).flatMap((entry) => {
    const path = join(directory, entry.name);
    if (entry.isDirectory()) return filesUnder(path);
    return entry.isFile() ? [path] : [];
  });
}

const invoke = (app, command, args = {}, window = "main") =>
  app.eval(`return await window.__webshell.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)})`, window);
const account = (app, window = "main") => app.eval(`return localStorage.getItem("orbalune.account")`, window);
const refreshes = (service) => service.log().split("\n").filter((line) => line.includes("POST /auth/refresh")).length;

describe("accounts on the desktop", () => {
  let home, env, world, web, service, browser, app, opened;
  const email = `desk-${Date.now()}@example.com`;

  before(async () => {
    // The default browser is a recorder of the addresses it is asked to open.
    ({ home, env } = prepareDesktopHome("orbalune-accounts-", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/opened.txt\"\n"));
    opened = join(home, "opened.txt");
    writeFileSync(opened, "");
    world = await startAccountWorld(home, env);
    ({ web, service, browser, app } = world);
  });
  after(async () => {
    await world?.stop();
    rmSync(home, { recursive: true, force: true });
  });

  async function handOverLink(link) {
    const { deepLink, requested } = await handOver(browser, link);
    assert.ok(deepLink, `the hand-over page opened no deep link: ${requested}`);
    return deepLink;
  }

  async function signInThroughHandOver() {
    const sent = await requestSignInLink(app, service, email);
    assert.equal(sent.client, "desktop");
    assert.ok(sent.link.startsWith(`${web.origin}/auth/callback?`) && sent.link.includes("client=desktop"), sent.link);
    const deepLink = await handOverLink(sent.link);
    assert.equal(deepLink, `orbalune://auth/callback?token=${encodeURIComponent(sent.token)}`);
    assert.equal(await launchAgain(join(home, "data"), env, [deepLink]), 0);
    await app.waitFor(() => app.eval(`return location.pathname === "/today" && document.querySelector("nav.sidebar") !== null`), "the app signed in");
    return sent.token;
  }

  test("the hand-over signs the main window in; the refresh token is only in the secret store", async () => {
    const linkToken = await signInThroughHandOver();
    const { userId } = JSON.parse(await account(app));
    const user = await service.inspect(`/users/by-email?email=${encodeURIComponent(email)}`);
    assert.equal(userId, user.userId);
    const deviceId = await app.eval(`return localStorage.getItem("orbalune.deviceId")`);
    assert.deepEqual(user.devices.map((device) => [device.id, device.name]), [[deviceId, "Desktop app on Linux"]]);

    const refreshToken = await invoke(app, "keychain_get");
    assert.equal(typeof refreshToken, "string");
    assert.ok(refreshToken.length > 20);
    // Give the web data a moment to reach the disk, then look for either secret in every file.
    await sleep(1500);
    for (const file of filesUnder(join(home, "data"))) {
      const bytes = readFileSync(file);
      assert.ok(!bytes.includes(refreshToken), `the refresh token is written in ${file}`);
      assert.ok(!bytes.includes(linkToken), `the link token is written in ${file}`);
    }
  });

  test("a deep link nobody on this device asked for is shown first and does nothing when cancelled", async () => {
    const before = await account(app);
    const verifies = () => service.log().split("\n").filter((line) => line.includes("POST /auth/verify")).length;
    const verifiesBefore = verifies();
    const other = `other-${Date.now()}@example.com`;
    await fetch("http://127.0.0.1:3010/auth/magic-link", { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify({ email: other, client: "desktop" }) });
    const { token } = await service.inspect(`/sign-in-links/last?email=${encodeURIComponent(other)}`);
    assert.equal(await launchAgain(join(home, "data"), env, [`orbalune://auth/callback?token=${token}`]), 0);
    await app.waitFor(() => app.eval(`return document.querySelector("[role=dialog] h2")?.textContent === "Sign in with this link?"`), "the question");
    assert.equal(await app.eval("return location.pathname"), "/today");
    await app.eval(`[...document.querySelectorAll("[role=dialog] button")].find((b) => b.textContent === "Cancel").click(); return true;`);
    await app.waitFor(() => app.eval(`return document.querySelector("[role=dialog]") === null`), "the question to close");
    await sleep(500);
    assert.equal(await account(app), before);
    assert.equal(await app.eval("return location.pathname"), "/today");
    assert.equal(verifies(), verifiesBefore, "the link was never used");
  });

  test("two windows starting at once take turns to refresh with the stored token, and both stay signed in", async () => {
    const before = refreshes(service);
    const first = await invoke(app, "keychain_get");
    await app.open("note-second");
    await app.eval("location.reload(); return true;");
    // Other windows (the quick-add panel) keep sockets of their own, so the refreshes are what tell
    // that both starting windows got going.
    await app.waitFor(() => refreshes(service) - before >= 2, "both windows' refreshes", 30000);
    await app.waitFor(async () => {
      const connections = await service.inspect("/connections");
      return connections.filter((connection) => connection.closedAt === null && connection.openedAt > 0).length >= 2;
    }, "both windows' sync sockets", 30000);
    assert.equal(refreshes(service) - before, 2, service.log());
    assert.notEqual(await invoke(app, "keychain_get"), first, "each refresh stored its new token");
    // A refresh refused for a token already used would have ended the session in every window.
    assert.equal(JSON.parse(await account(app)).isSignedIn, true);
    assert.equal(JSON.parse(await account(app, "note-second")).isSignedIn, true);
    await app.request({ op: "close", window: "note-second" });
  });

  test("a device removed on the service deletes its data and its refresh token and says why", async () => {
    await invoke(app, "db_exec", { sql: "INSERT INTO areas (id) VALUES ('probe-area')", params: [] });
    const deviceId = await app.eval(`return localStorage.getItem("orbalune.deviceId")`);
    await service.control("/actions/revoke-device", { deviceId });
    await app.waitFor(() => app.eval(`return document.querySelector(".sign-in-notice")?.textContent`), "the notice").then((text) =>
      assert.equal(text, "This device was removed from your account. Its local data was deleted. Sign in to set it up again."),
    );
    assert.equal(await invoke(app, "keychain_get"), null);
    assert.deepEqual(await invoke(app, "db_query", { sql: "SELECT COUNT(*) AS n FROM areas", params: [] }), [{ n: 0 }]);
    assert.equal(await app.eval(`return localStorage.getItem("orbalune.deviceId")`), null);
  });

  test("a provider starts in the default browser with the desktop client, and a sign-in is then pending", async () => {
    await app.waitFor(() => app.eval(`return [...document.querySelectorAll("button")].some((b) => b.textContent === "Continue with Google")`), "the provider buttons");
    await app.eval(`[...document.querySelectorAll("button")].find((b) => b.textContent === "Continue with Google").click(); return true;`);
    const lines = await app.waitFor(() => {
      const text = readFileSync(opened, "utf8").trim();
      return text === "" ? null : text.split("\n");
    }, "the browser to be started");
    assert.deepEqual(lines, ["http://127.0.0.1:3010/auth/oauth/google/start?client=desktop"]);
    assert.ok(Number(await app.eval(`return localStorage.getItem("orbalune.signInPending")`)) > Date.now());
  });
});

describe("signing in on the desktop with no secret store", () => {
  let home, env, bus, web, service, app;
  const email = `no-store-${Date.now()}@example.com`;

  before(async () => {
    ({ home, env } = prepareDesktopHome("orbalune-no-store-"));
    // A session bus with no service directories: no Secret Service runs, and none can be started.
    writeFileSync(join(home, "bus.conf"), `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>`);
    bus = spawn("dbus-daemon", ["--config-file", join(home, "bus.conf"), "--nofork", "--print-address=1"], { stdio: ["ignore", "pipe", "ignore"] });
    const address = await new Promise((resolve) => {
      let text = "";
      bus.stdout.on("data", (d) => {
        text += d;
        if (text.includes("\n")) resolve(text.trim());
      });
    });
    env = { ...env, DBUS_SESSION_BUS_ADDRESS: address };
    web = await serveWebBuild();
    service = await startService(web.origin);
    app = await startApp({ dataHome: join(home, "data"), env });
  });
  after(async () => {
    await app?.stop();
    await service?.stop();
    web?.close();
    bus?.kill();
    rmSync(home, { recursive: true, force: true });
  });

  test("the hand-over ends on a message that names what is missing, and nothing is signed in", async () => {
    const sent = await requestSignInLink(app, service, email);
    assert.equal(await launchAgain(join(home, "data"), env, [`orbalune://auth/callback?token=${encodeURIComponent(sent.token)}`]), 0);
    const text = await app.waitFor(() => app.eval(`return document.querySelector(".sign-in-problem")?.textContent`), "the verify screen's error", 30_000);
    assert.equal(text, "No secret store is running, so Orbalune cannot keep you signed in on this computer. " +
      "Start your desktop's keyring (a Secret Service such as GNOME Keyring), then open the link again.");
    await app.screenshot("sign-in-without-secret-store.png");
    assert.equal(JSON.parse(await account(app) ?? "{}").userId, undefined);
  });
});
