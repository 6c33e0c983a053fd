import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { after, before, describe, test } from "node:test";
import WebSocket from "ws";
import type { DevService } from "../src/service.js";
import { RULES } from "../src/testing/observer.js";
import { cellChange, hlc, newRowBatch, ScriptedClient, signIn, startTestService, type Session } from "./helpers.js";

describe("faults", () => {
  let service: DevService;
  before(async () => {
    service = await startTestService();
  });
  after(async () => {
    await service.close();
  });

  async function user(): Promise<{ first: Session; second: Session }> {
    const email = `${randomUUID()}@example.com`;
    return { first: await signIn(service, email), second: await signIn(service, email) };
  }

  async function pushRow(client: ScriptedClient, session: Session, rowId: string): Promise<any> {
    client.send({ type: "push", changes: newRowBatch(session, "tasks", rowId, { title: rowId }) });
    return client.next((message) => message.type === "ack");
  }

  test("drop the next n changes messages: the receiver sees a gap", async () => {
    const { first, second } = await user();
    const { client: a } = await ScriptedClient.welcomed(service, first);
    const { client: b } = await ScriptedClient.welcomed(service, second);
    service.faults.dropChanges.add(null, 1, { deviceId: second.deviceId });
    await pushRow(a, first, "r1");
    await pushRow(a, first, "r2");
    const arrived = await b.next((message) => message.type === "changes");
    assert.deepEqual([arrived.afterSeq, arrived.seq], [2, 4], "the first relay was dropped");
    a.close();
    b.close();
  });

  test("changes before the welcome, then the welcome without catch-up", async () => {
    const { first } = await user();
    const { client: a } = await ScriptedClient.welcomed(service, first);
    await pushRow(a, first, "r1");
    service.faults.changesBeforeWelcome.add(null, 1, { userId: first.userId });
    const c = await ScriptedClient.connect(service, first.accessToken);
    c.send({ type: "hello", deviceId: first.deviceId, lastSeq: 0, schemaVersion: 1 });
    const messages = await c.drain(150);
    assert.deepEqual(messages.map((message) => message.type), ["changes", "welcome"]);
    c.send({ type: "hello", deviceId: first.deviceId, lastSeq: 0, schemaVersion: 1 });
    assert.deepEqual((await c.drain(150)).map((message) => message.type), ["welcome", "changes"], "normal once the fault is used");
    a.close();
    c.close();
  });

  test("a stale welcome comes before the real one", async () => {
    const { first } = await user();
    service.faults.staleWelcome.add(null, 1, { deviceId: first.deviceId });
    const c = await ScriptedClient.connect(service, first.accessToken);
    c.send({ type: "hello", deviceId: first.deviceId, lastSeq: 0, schemaVersion: 1 });
    const welcomes = (await c.drain(150)).filter((message) => message.type === "welcome");
    assert.deepEqual(welcomes.map((welcome) => welcome.afterSeq), [1, 0]);
    c.close();
  });

  test("reject batches matching a rule, and ack with adjusted cells", async () => {
    const { first, second } = await user();
    const { client: a } = await ScriptedClient.welcomed(service, first);
    const { client: b } = await ScriptedClient.welcomed(service, second);
    await pushRow(a, first, "r1");
    await b.next((message) => message.type === "changes");
    service.faults.rejectBatches.add({ column: "title", reason: "no titles today" }, 1);
    const refused = cellChange(first, "tasks", "r1", "title", "refused");
    const fine = cellChange(first, "tasks", "r1", "sort_key", "k");
    a.send({ type: "push", changes: [refused, fine] });
    const reject = await a.next((message) => message.type === "reject");
    assert.deepEqual(reject.batches.map((batch: any) => [batch.changeIds, batch.reason, batch.missingRows]), [[[refused.id], "no titles today", []]]);
    assert.equal(reject.current[0].value, "r1");
    assert.deepEqual((await a.next((message) => message.type === "ack")).changeIds, [fine.id]);

    const serviceClock = hlc("service", 0x300000000000, 0);
    service.faults.adjustAcks.add({ column: "title", value: "Adjusted", hlc: serviceClock }, 1);
    const adjusted = cellChange(first, "tasks", "r1", "title", "Mine");
    a.send({ type: "push", changes: [adjusted] });
    const ack = await a.next((message) => message.type === "ack");
    assert.deepEqual(ack.adjusted, [{ changeId: adjusted.id, cell: { table: "tasks", rowId: "r1", column: "title", value: "Adjusted", hlc: serviceClock } }]);
    const relayed = (await b.drain(150)).filter((message) => message.type === "changes").at(-1);
    assert.equal(relayed.changes[0].value, "Adjusted", "others see what the service holds");

    // Without a clock of its own the rewritten value still gets one after the pushed clock, so the
    // two values never share a clock.
    service.faults.adjustAcks.add({ column: "sort_key", value: "Rewritten" }, 1);
    const pushed = cellChange(first, "tasks", "r1", "sort_key", "Again");
    a.send({ type: "push", changes: [pushed] });
    const [rewritten] = (await a.next((message) => message.type === "ack")).adjusted;
    assert.equal(rewritten.cell.value, "Rewritten");
    assert.ok(rewritten.cell.hlc > pushed.hlc, `${rewritten.cell.hlc} after ${pushed.hlc}`);
    a.close();
    b.close();
  });

  test("stalled pushes stay unanswered until released, and a second push is flagged", async () => {
    const { first } = await user();
    const { client: a } = await ScriptedClient.welcomed(service, first);
    service.faults.stallPushes({ deviceId: first.deviceId });
    a.send({ type: "push", changes: newRowBatch(first, "tasks", "s1", {}) });
    assert.deepEqual(await a.drain(150), []);
    a.send({ type: "push", changes: newRowBatch(first, "tasks", "s2", {}) });
    await a.drain(50);
    service.faults.unstallPushes();
    service.hub.releaseStalledPushes();
    const acks = [await a.next((message) => message.type === "ack"), await a.next((message) => message.type === "ack")];
    assert.deepEqual(acks.map((ack) => ack.seq), [1, 2]);
    const connection = service.hub.connectionsOf({ deviceId: first.deviceId })[0]!;
    assert.deepEqual(service.observer.violations().filter((violation) => violation.connectionId === connection.id).map((violation) => violation.rule), [RULES.pushInFlight]);
    a.close();
  });

  test("purge rows: clients are told, cells and log go, and the row cannot come back", async () => {
    const { first, second } = await user();
    const { client: a } = await ScriptedClient.welcomed(service, first);
    await pushRow(a, first, "doomed");
    await pushRow(a, first, "kept");
    service.hub.purgeRows(first.userId, [{ table: "tasks", rowId: "doomed" }]);
    assert.deepEqual(await a.next((message) => message.type === "purge"), { type: "purge", rows: [{ table: "tasks", id: "doomed" }] });
    assert.equal(service.sync.rowExists(first.userId, "tasks", "doomed"), false);
    a.send({ type: "push", changes: newRowBatch(first, "tasks", "doomed", { title: "again" }) });
    const reject = await a.next((message) => message.type === "reject");
    assert.deepEqual(reject.batches[0].missingRows, [{ table: "tasks", rowId: "doomed" }]);
    // A device that was away catches up without the purged row and hears of the purge.
    const { client: late } = await ScriptedClient.welcomed(service, second);
    const messages = await late.drain(150);
    const rows = messages.filter((message) => message.type === "changes").flatMap((message) => message.changes.map((change: any) => change.rowId));
    assert.deepEqual([...new Set(rows)], ["kept"]);
    assert.deepEqual(messages.find((message) => message.type === "purge"), { type: "purge", rows: [{ table: "tasks", id: "doomed" }] });
    a.close();
    late.close();
  });

  test("reset the epoch keeping or losing the cells; truncate the head below lastSeq", async () => {
    for (const keepCells of [true, false]) {
      const { first } = await user();
      const { client: a, welcome: before } = await ScriptedClient.welcomed(service, first);
      await pushRow(a, first, "r1");
      const epoch = service.hub.resetEpoch(first.userId, keepCells);
      assert.equal(await a.closed(), 1012, "connections are closed so clients come back");
      const { client: again, welcome } = await ScriptedClient.welcomed(service, first, 2);
      assert.notEqual(welcome.epoch, before.epoch);
      assert.equal(welcome.epoch, epoch);
      assert.deepEqual(await again.drain(100), [], "a reset welcome has no catch-up");
      again.send({ type: "hello", deviceId: first.deviceId, lastSeq: 0, schemaVersion: 1 });
      const changes = (await again.drain(150)).filter((message) => message.type === "changes");
      assert.equal(changes.flatMap((message) => message.changes).length, keepCells ? 2 : 0);
      assert.equal(service.sync.rowExists(first.userId, "tasks", "r1"), keepCells);
      again.close();
    }

    const { first } = await user();
    const { client: a } = await ScriptedClient.welcomed(service, first);
    await pushRow(a, first, "r1");
    await pushRow(a, first, "r2");
    service.hub.truncateHead(first.userId, 2);
    await a.closed();
    const { welcome } = await ScriptedClient.welcomed(service, first, 4);
    assert.deepEqual([welcome.afterSeq, welcome.headSeq], [4, 2]);
    assert.equal(service.sync.rowExists(first.userId, "tasks", "r2"), false, "cells are folded from what remains");
    assert.equal(service.sync.rowExists(first.userId, "tasks", "r1"), true);
  });

  test("drop connections cleanly or abruptly, and refuse the next upgrades", async () => {
    const { first } = await user();
    for (const [mode, code] of [["clean", 1001], ["abrupt", 1006]] as const) {
      const { client } = await ScriptedClient.welcomed(service, first);
      assert.equal(service.hub.dropConnections({ deviceId: first.deviceId }, mode), 1);
      assert.equal(await client.closed(), code, mode);
    }
    service.faults.refuseUpgrades.add({ status: 503 }, 2, { deviceId: first.deviceId });
    for (const expected of [503, 503]) {
      const socket = new WebSocket(`ws://127.0.0.1:${service.port}/sync?access_token=${first.accessToken}`);
      assert.equal(await new Promise((resolve) => socket.on("unexpected-response", (_request, response) => resolve(response.statusCode))), expected);
    }
    (await ScriptedClient.welcomed(service, first)).client.close();
  });

  test("raw invalid text and invalid frames reach the client as sent", async () => {
    const { first } = await user();
    const { client } = await ScriptedClient.welcomed(service, first);
    const connection = service.hub.connectionsOf({ deviceId: first.deviceId })[0]!;
    connection.sendBinary(new Uint8Array([4, 0]));
    connection.sendRawText("{ not json");
    const binary = await client.nextBinary();
    assert.deepEqual([...binary], [4, 0]);
    await client.drain(100);
    assert.deepEqual(client.received.filter((item) => item.kind === "text"), [{ kind: "text", text: "{ not json" }]);
    client.close();
  });

  test("delay and pause a connection keep the order of messages", async () => {
    const { first, second } = await user();
    const { client: a } = await ScriptedClient.welcomed(service, first);
    const { client: b } = await ScriptedClient.welcomed(service, second);
    const slow = service.hub.connectionsOf({ deviceId: second.deviceId })[0]!;
    slow.setDelay(200);
    const started = Date.now();
    await pushRow(a, first, "d1");
    await pushRow(a, first, "d2");
    const seqs = [(await b.next((message) => message.type === "changes")).seq, (await b.next((message) => message.type === "changes")).seq];
    assert.ok(Date.now() - started >= 190, "delayed");
    assert.deepEqual(seqs, [2, 4]);
    slow.setDelay(0);

    const paused = service.hub.connectionsOf({ deviceId: first.deviceId })[0]!;
    paused.pause();
    a.send({ type: "push", changes: newRowBatch(first, "tasks", "p1", {}) });
    assert.deepEqual(await a.drain(100), []);
    assert.equal(service.sync.rowExists(first.userId, "tasks", "p1"), false, "incoming waits too");
    paused.resume();
    assert.equal((await a.next((message) => message.type === "ack")).seq, 5);
    a.close();
    b.close();
  });
});
