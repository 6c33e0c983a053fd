import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { request } from "node:http";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import type { DevService } from "../src/service.js";
import { startTestService } from "./helpers.js";

// A raw request, so that paths with dot segments reach the server as written.
function get(origin: string, path: string, method = "GET"): Promise<{ status: number; type: string; cache: string; body: string }> {
  const url = new URL(origin);
  return new Promise((resolve, reject) => {
    const outgoing = request({ host: url.hostname, port: url.port, path, method }, (response) => {
      let body = "";
      response.setEncoding("utf8");
      response.on("data", (chunk: string) => (body += chunk));
      response.on("end", () => resolve({
        status: response.statusCode ?? 0,
        type: String(response.headers["content-type"] ?? ""),
        cache: String(response.headers["cache-control"] ?? ""),
        body,
      }));
    });
    outgoing.on("error", reject);
    outgoing.end();
  });
}

describe("web app served beside the service", () => {
  let folder: string;
  let service: DevService;
  let origin: string;
  before(async () => {
    folder = mkdtempSync(join(tmpdir(), "devservice-web-"));
    const dist = join(folder, "dist");
    mkdirSync(join(dist, "assets"), { recursive: true });
    writeFileSync(join(dist, "index.html"), "<!doctype html><title>app</title>");
    writeFileSync(join(dist, "assets", "index-abc.js"), "console.log(1)");
    writeFileSync(join(dist, "assets", "sqlite3.wasm"), "wasm");
    writeFileSync(join(folder, "secret.txt"), "outside");
    symlinkSync(join(folder, "secret.txt"), join(dist, "escape.txt"));
    service = await startTestService({ webAppDir: dist, webAppUrl: "http://127.0.0.1:0" });
    origin = service.webAppServedAt!;
  });
  after(async () => {
    await service.close();
    rmSync(folder, { recursive: true, force: true });
  });

  test("files as they are, the page for every other path, nothing from outside the build", async () => {
    const page = "<!doctype html><title>app</title>";
    const cases: [string, string, string, string][] = [
      ["/", "text/html; charset=utf-8", page, "no-cache"],
      ["/assets/index-abc.js", "text/javascript; charset=utf-8", "console.log(1)", "public, max-age=31536000, immutable"],
      ["/assets/sqlite3.wasm", "application/wasm", "wasm", "public, max-age=31536000, immutable"],
      ["/auth/callback?token=abc&client=desktop", "text/html; charset=utf-8", page, "no-cache"],
      ["/today", "text/html; charset=utf-8", page, "no-cache"],
      ["/assets", "text/html; charset=utf-8", page, "no-cache"],
      ["/../secret.txt", "text/html; charset=utf-8", page, "no-cache"],
      ["/%2e%2e/secret.txt", "text/html; charset=utf-8", page, "no-cache"],
      ["/escape.txt", "text/html; charset=utf-8", page, "no-cache"],
    ];
    for (const [path, type, body, cache] of cases) {
      const got = await get(origin, path);
      assert.deepEqual([got.status, got.type, got.body, got.cache], [200, type, body, cache], path);
    }
    assert.equal((await get(origin, "/%E0%A4%A")).status, 400);
    assert.equal((await get(origin, "/a%00b")).status, 400);
    assert.deepEqual([(await get(origin, "/", "POST")).status, (await get(origin, "/", "HEAD")).body], [405, ""]);
  });

  test("a build that is missing, or an address that is taken, stops the start with a clear error", async () => {
    await assert.rejects(startTestService({ webAppDir: join(folder, "nothing"), webAppUrl: "http://127.0.0.1:0" }), /no web build in .*nothing/);
    const taken = createServer();
    await new Promise<void>((ready) => taken.listen(0, "127.0.0.1", ready));
    const port = (taken.address() as { port: number }).port;
    try {
      await assert.rejects(
        startTestService({ webAppDir: join(folder, "dist"), webAppUrl: `http://127.0.0.1:${port}` }),
        new RegExp(`cannot serve the web app at http://127.0.0.1:${port}: .*EADDRINUSE`),
      );
    } finally {
      taken.close();
    }
  });
});
