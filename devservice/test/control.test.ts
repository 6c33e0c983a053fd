import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { after, before, describe, test } from "node:test";
import type { DevService } from "../src/service.js";
import { RULES } from "../src/testing/observer.js";
import { encodeNoteFrame, FRAME_WHOLE } from "../src/wire/noteFrames.js";
import { call, cellChange, newRowBatch, ScriptedClient, startTestService, type Session } from "./helpers.js";

describe("test-control API", () => {
  let service: DevService;
  let control: string;
  before(async () => {
    service = await startTestService();
    control = service.controlUrl!;
  });
  after(async () => {
    await service.close();
  });

  /** Signs in the way an end-to-end test does: no mail box, the link comes from the control API. */
  async function signInOverHttp(email: string): Promise<Session> {
    await call(service.url, "POST", "/auth/magic-link", { body: { email, client: "web" } });
    const link = await call(control, "GET", `/sign-in-links/last?email=${encodeURIComponent(email)}`);
    assert.equal(link.status, 200);
    const token = new URL(link.json.link).searchParams.get("token");
    const verified = await call(service.url, "POST", "/auth/verify", { body: { token, deviceId: randomUUID(), deviceName: "Chrome on Linux", platform: "web" } });
    assert.equal(verified.status, 200);
    return verified.json;
  }

  test("is only there when started for tests", async () => {
    const plain = await startTestService({ testMode: false });
    try {
      assert.equal(plain.controlUrl, undefined);
      await call(plain.url, "POST", "/auth/magic-link", { body: { email: "p@example.com", client: "web" } });
      assert.equal(plain.lastSignInLink("p@example.com"), undefined, "links are not kept outside tests");
    } finally {
      await plain.close();
    }
  });

  test("sign-in links, users, faults and observations over HTTP", async () => {
    assert.equal((await call(control, "GET", "/sign-in-links/last?email=nobody@example.com")).status, 404);
    const email = `${randomUUID()}@example.com`;
    const session = await signInOverHttp(email);
    const user = await call(control, "GET", `/users/by-email?email=${encodeURIComponent(email)}`);
    assert.equal(user.json.userId, session.userId);
    assert.equal(user.json.headSeq, 0);

    const bad: [string, unknown][] = [
      ["/faults/drop-changes", { count: 0 }],
      ["/faults/refuse-verify", { status: 500 }],
      ["/actions/drop-connections", { mode: "gently" }],
      ["/actions/purge-rows", { userId: session.userId, rows: [{ table: "widgets", rowId: "x" }] }],
    ];
    for (const [path, body] of bad) assert.equal((await call(control, "POST", path, { body })).status, 400, path);

    assert.equal((await call(control, "POST", "/faults/reject-batches", { body: { table: "tasks", reason: "by rule", count: 1 } })).status, 200);
    const { client } = await ScriptedClient.welcomed(service, session);
    client.send({ type: "push", changes: newRowBatch(session, "tasks", "t", {}) });
    assert.equal((await client.next((message) => message.type === "reject")).batches[0].reason, "by rule");

    const connections = (await call(control, "GET", "/connections")).json;
    const mine = connections.find((record: { deviceId: string }) => record.deviceId === session.deviceId);
    assert.equal(mine.received, 2);
    const received = (await call(control, "GET", `/connections/${mine.id}/received`)).json;
    assert.deepEqual(received.map((message: { json: { type: string } }) => message.json.type), ["hello", "push"]);

    assert.equal((await call(control, "POST", "/actions/revoke-device", { body: { deviceId: session.deviceId } })).status, 200);
    assert.deepEqual(await client.next((message) => message.type === "revoked"), { type: "revoked" });
    assert.equal((await call(control, "POST", "/actions/sweep-deletions", { body: {} })).json.deleted, 0);
  });

  test("flags what a client must not do", async () => {
    const session = await signInOverHttp(`${randomUUID()}@example.com`);
    const client = await ScriptedClient.connect(service, session.accessToken);
    client.send({ type: "push", changes: newRowBatch(session, "tasks", "early", {}) });
    await client.next((message) => message.type === "ack");
    client.send({ type: "hello", deviceId: session.deviceId, lastSeq: 0, schemaVersion: 1 });
    await client.next((message) => message.type === "welcome");

    const many = (batches: number) => Array.from({ length: batches }, () => {
      const batchId = randomUUID();
      return Array.from({ length: 300 }, (_, index) => ({ ...cellChange(session, "tasks", `r${index}`, "created_at", 1), batchId }));
    }).flat();
    client.send({ type: "push", changes: many(2) });
    await client.next((message) => message.type === "ack");
    client.send({ type: "push", changes: many(1) });
    await client.next((message) => message.type === "ack");
    const split = newRowBatch(session, "tasks", "split", { title: "a", sort_key: "b" });
    client.send({ type: "push", changes: split.slice(0, 1) });
    await client.next((message) => message.type === "ack");
    client.send({ type: "push", changes: split.slice(1) });
    await client.next((message) => message.type === "ack");
    client.send({ type: "note-open", id: "big" });
    client.sendBinary(encodeNoteFrame({ kind: FRAME_WHOLE, noteId: "big", payload: new Uint8Array(32769) }));
    await client.drain(100);

    const connectionId = service.hub.connectionsOf({ deviceId: session.deviceId })[0]!.id;
    const violations = (await call(control, "GET", "/violations")).json.filter((violation: { connectionId: number }) => violation.connectionId === connectionId);
    assert.deepEqual(violations.map((violation: { rule: string }) => violation.rule), [
      RULES.pushBeforeWelcome, RULES.pushSize, RULES.batchSplit, RULES.framePayload, RULES.invalidMessage,
    ]);
    assert.equal(service.notes.updates(session.userId, "big").length, 0, "the oversized frame was not taken");
    assert.equal((await call(control, "POST", "/observations/clear", { body: {} })).status, 200);
    assert.deepEqual((await call(control, "GET", "/violations")).json, []);
    client.close();
  });
  test("canned answers replace the next answers of one method and path, and an export's status can be set", async () => {
    const session = await signInOverHttp(`${randomUUID()}@example.com`);
    const token = session.accessToken;
    for (const body of [{ method: "PUT", path: "/me" }, { method: "GET", path: "me" }, { method: "GET", path: "/me", status: 99 }])
      assert.equal((await call(control, "POST", "/faults/answer", { body })).status, 400, JSON.stringify(body));
    assert.equal((await call(control, "POST", "/faults/answer", { body: { method: "get", path: "/me", status: 200, body: { nope: 1 }, count: 2 } })).status, 200);
    assert.equal((await call(control, "POST", "/faults/answer", { body: { method: "DELETE", path: "/devices/x", status: 500 } })).status, 200);
    assert.deepEqual((await call(service.url, "GET", "/me", { token })).json, { nope: 1 });
    assert.deepEqual((await call(service.url, "GET", "/me", { token })).json, { nope: 1 });
    assert.equal(typeof (await call(service.url, "GET", "/me", { token })).json.email, "string", "the third answer is the real one");
    assert.equal((await call(service.url, "DELETE", "/devices/x", { token })).status, 500);

    const requested = await call(service.url, "POST", "/exports", { token });
    assert.equal(requested.status, 202);
    const id = requested.json.id;
    assert.equal((await call(control, "POST", "/actions/set-export-status", { body: { exportId: "none", status: "failed" } })).status, 404);
    assert.equal((await call(control, "POST", "/actions/set-export-status", { body: { exportId: id, status: "failed" } })).status, 200);
    assert.deepEqual((await call(service.url, "GET", "/exports", { token })).json.exports.map((entry: { status: string }) => entry.status), ["failed"]);
    assert.equal((await call(service.url, "GET", `/exports/${id}/download`, { token })).status, 409);
  });
});
