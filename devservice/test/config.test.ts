import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { readOptions } from "../src/config.js";
import { call, ScriptedClient, signIn, startTestService } from "./helpers.js";

describe("settings", () => {
  test("defaults, flags and environment", () => {
    const defaults = readOptions([], { HOME: "/home/u" });
    assert.ok(defaults !== "help");
    assert.deepEqual(
      [defaults.host, defaults.port, defaults.dataPath, defaults.testMode, defaults.printSignInLinks],
      ["127.0.0.1", 3010, "/home/u/.local/share/orbalune-devservice/devservice.sqlite3", false, true],
    );
    assert.deepEqual(defaults.allowedOrigins, ["http://127.0.0.1:5180", "http://localhost:5180", "app://localhost"]);
    const xdg = readOptions([], { XDG_DATA_HOME: "/data" });
    assert.ok(xdg !== "help" && xdg.dataPath === "/data/orbalune-devservice/devservice.sqlite3");
    const flagged = readOptions(["--memory", "--test", "--port", "0", "--allowed-origins", "app://localhost, http://x:1"], {});
    assert.ok(flagged !== "help");
    assert.deepEqual([flagged.dataPath, flagged.testMode, flagged.printSignInLinks, flagged.port], [":memory:", true, false, 0]);
    assert.deepEqual(flagged.allowedOrigins, ["app://localhost", "http://x:1"]);
    const fromEnv = readOptions([], { ORBALUNE_DEVSERVICE_TEST: "1", ORBALUNE_ALLOWED_ORIGINS: "http://a:1" });
    assert.ok(fromEnv !== "help" && fromEnv.testMode && fromEnv.allowedOrigins[0] === "http://a:1");
    for (const bad of [["--port", "70000"], ["--port"], ["--nope"]]) assert.throws(() => readOptions(bad, {}));
  });
});

describe("logging", () => {
  test("no access token, refresh token or cookie reaches the log; the sign-in link does, on purpose", async () => {
    const lines: string[] = [];
    const service = await startTestService({ testMode: true, logRequests: true, printSignInLinks: true, write: (line) => lines.push(line) });
    try {
      const session = await signIn(service, "logged@example.com");
      const web = await signIn(service, "logged@example.com", { platform: "web", cookie: true });
      const refreshed = await call(service.url, "POST", "/auth/refresh", { body: { refreshToken: session.refreshToken } });
      const { client } = await ScriptedClient.welcomed(service, session);
      client.close();
      const secrets = [session.accessToken, session.refreshToken!, refreshed.json.accessToken, refreshed.json.refreshToken, web.cookie!.split("=")[1]!];
      for (const secret of secrets) assert.ok(!lines.some((line) => line.includes(secret)), "a secret was logged");
      // The link on a line of its own, right after the line that says what to do with it.
      const said = lines.indexOf("sign-in link for logged@example.com (open this link in a browser on this machine):");
      assert.ok(said >= 0 && lines[said + 1]!.startsWith("http://127.0.0.1:5180/auth/callback?token="), lines.join("\n"));
      assert.ok(lines.includes("POST /auth/refresh"));
    } finally {
      await service.close();
    }
  });
});
