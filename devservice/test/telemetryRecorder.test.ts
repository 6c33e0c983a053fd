import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { gzipSync } from "node:zlib";
import type { DevService } from "../src/service.js";
import { call, startTestService } from "./helpers.js";

describe("telemetry recorder", () => {
  let service: DevService;
  before(async () => {
    service = await startTestService();
  });
  after(async () => {
    await service.close();
  });

  test("keeps each request under its paths with the body decoded, and every connection", async () => {
    await call(service.controlUrl!, "POST", "/recorder/clear");
    const planted = "planted@example.com";
    const gzipped = gzipSync(Buffer.from(JSON.stringify({ event: planted })));
    await fetch(`${service.url}/analytics/e/?compression=gzip-js`, { method: "POST", body: gzipped });
    const form = `data=${encodeURIComponent(Buffer.from(JSON.stringify([{ title: planted }])).toString("base64"))}`;
    await fetch(`${service.url}/analytics/batch/`, { method: "POST", headers: { "content-type": "application/x-www-form-urlencoded" }, body: form });
    await fetch(`${service.url}/ingest/api/7/envelope/`, { method: "POST", headers: { "x-sentry-auth": "key" }, body: "header\nitem" });
    const requests = (await call(service.controlUrl!, "GET", "/recorder/requests")).json as { url: string; body: string; headers: Record<string, string> }[];
    assert.deepEqual(requests.map((request) => request.url), ["/analytics/e/?compression=gzip-js", "/analytics/batch/", "/ingest/api/7/envelope/"]);
    assert.ok(requests[0]!.body.includes(planted), "gzip is undone");
    assert.ok(requests[1]!.body.includes(planted), "Base64 form data is undone");
    assert.equal(requests[2]!.headers["x-sentry-auth"], "key");
    const connections = (await call(service.controlUrl!, "GET", "/recorder/connections")).json as { paths: string[] }[];
    assert.ok(connections.flatMap((connection) => connection.paths).includes("/ingest/api/7/envelope/"));
  });

  test("is not there outside tests", async () => {
    const plain = await startTestService({ testMode: false });
    try {
      assert.equal(plain.recorder, undefined);
      assert.equal((await call(plain.url, "POST", "/ingest/api/7/envelope/", { rawBody: "x" })).status, 404);
    } finally {
      await plain.close();
    }
  });
});
