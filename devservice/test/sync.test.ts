import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import WebSocket from "ws";
import type { DevService } from "../src/service.js";
import { cellChange, hlc, newRowBatch, ScriptedClient, signIn, startTestService, type Session } from "./helpers.js";

describe("sync socket", () => {
  let service: DevService;
  before(async () => {
    service = await startTestService();
  });
  after(async () => {
    await service.close();
  });

  async function pair(): Promise<{ a: ScriptedClient; b: ScriptedClient; first: Session; second: Session }> {
    const email = `${randomUUID()}@example.com`;
    const first = await signIn(service, email);
    const second = await signIn(service, email);
    const a = (await ScriptedClient.welcomed(service, first)).client;
    const b = (await ScriptedClient.welcomed(service, second)).client;
    return { a, b, first, second };
  }

  test("refuses an upgrade without a valid access token, and other paths", async () => {
    for (const path of ["/sync", "/sync?access_token=nope", "/elsewhere?access_token=nope"]) {
      const socket = new WebSocket(`ws://127.0.0.1:${service.port}${path}`);
      const status = await new Promise<number>((resolve) => socket.on("unexpected-response", (_request, response) => resolve(response.statusCode ?? 0)));
      assert.equal(status, path.startsWith("/sync") ? 401 : 404);
    }
  });

  test("hello gets exactly one welcome and the catch-up after its lastSeq, batches whole", async () => {
    const session = await signIn(service, `${randomUUID()}@example.com`);
    const { client: writer, welcome: first } = await ScriptedClient.welcomed(service, session);
    assert.deepEqual(first, { type: "welcome", epoch: first.epoch, headSeq: 0, afterSeq: 0 });
    // 3 batches of 300 cells: catch-up cuts after 500+ changes only at a batch boundary.
    const batches = [0, 1, 2].map((index) => newRowBatch(session, "tasks", `row-${index}`, { title: `t${index}` }));
    const big = Array.from({ length: 3 }, (_, batch) => {
      const batchId = randomUUID();
      return Array.from({ length: 300 }, (_, index) => ({
        ...cellChange(session, "tasks", `big-${batch}-${index}`, "created_at", 1 + index), batchId,
      }));
    });
    writer.send({ type: "push", changes: [...batches.flat(), ...big.flat()] });
    const ack = await writer.next((message) => message.type === "ack");
    assert.equal(ack.changeIds.length, 906);
    assert.deepEqual([ack.afterSeq, ack.seq], [0, 906]);

    const reader = await ScriptedClient.connect(service, (await signIn(service, (service.accounts.userById(session.userId)!).email)).accessToken);
    const readerSession = service.observer.connections().at(-1)!;
    reader.send({ type: "hello", deviceId: readerSession.deviceId, lastSeq: 4, schemaVersion: 1 });
    const messages = await reader.drain(200);
    assert.deepEqual(messages.filter((message) => message.type === "welcome"), [{ type: "welcome", epoch: first.epoch, headSeq: 906, afterSeq: 4 }]);
    const changes = messages.filter((message) => message.type === "changes");
    assert.equal(messages[0].type, "welcome");
    assert.deepEqual(changes.map((message) => [message.afterSeq, message.seq, message.changes.length]), [[4, 606, 602], [606, 906, 300]]);
    const batchesSeen = new Map<string, number>();
    changes.forEach((message, index) => message.changes.forEach((change: { batchId: string }) => {
      assert.ok((batchesSeen.get(change.batchId) ?? index) === index, "a batch is split across messages");
      batchesSeen.set(change.batchId, index);
    }));
    writer.close();
    reader.close();
  });

  test("a push is acked on its connection and relayed to the other welcomed one only", async () => {
    const { a, b, first } = await pair();
    const batch = newRowBatch(first, "notes", "n1", { title: "Hello" });
    a.send({ type: "push", changes: batch });
    const ack = await a.next((message) => message.type === "ack");
    assert.deepEqual(ack, { type: "ack", changeIds: batch.map((change) => change.id), adjusted: [], afterSeq: 0, seq: 2 });
    const relayed = await b.next((message) => message.type === "changes");
    assert.deepEqual(relayed, { type: "changes", afterSeq: 0, seq: 2, changes: batch });
    assert.deepEqual((await a.drain()).filter((message) => message.type === "changes"), []);
    a.close();
    b.close();
  });

  test("a duplicate change id is acked on both sockets and logged once", async () => {
    const { a, b, first } = await pair();
    const batch = newRowBatch(first, "areas", "area-1", { name: "Home" });
    a.send({ type: "push", changes: batch });
    const firstAck = await a.next((message) => message.type === "ack");
    await b.next((message) => message.type === "changes");
    b.send({ type: "push", changes: batch });
    const secondAck = await b.next((message) => message.type === "ack");
    assert.deepEqual(secondAck.changeIds, firstAck.changeIds);
    assert.deepEqual([secondAck.afterSeq, secondAck.seq], [firstAck.seq, firstAck.seq]);
    assert.equal(service.sync.changeCount(first.userId), batch.length);
    assert.deepEqual((await a.drain()).filter((message) => message.type === "changes"), [], "nothing new to relay");
    a.close();
    b.close();
  });

  test("cells fold last-writer-wins by clock text; an older or equal clock keeps the stored cell", async () => {
    const { a, first } = await pair();
    a.send({ type: "push", changes: newRowBatch(first, "tasks", "t1", { title: "created" }) });
    await a.next((message) => message.type === "ack");
    const cases: [string, number, string][] = [
      ["newer", 0x200000000000, "newer"],
      ["older", 0x100000000000, "newer"],
      ["same wall, higher counter", 0x200000000000, "same wall, higher counter"],
    ];
    let counterValue = 0;
    for (const [value, wall, expected] of cases) {
      a.send({ type: "push", changes: [cellChange(first, "tasks", "t1", "title", value, hlc(first.deviceId, wall, counterValue++))] });
      await a.next((message) => message.type === "ack");
      assert.equal(service.sync.currentCell(first.userId, "tasks", "t1", "title").value, expected, value);
    }
    a.close();
  });

  test("a batch touching a row the service lacks is rejected with missingRows and current cells", async () => {
    const { a, b, first } = await pair();
    a.send({ type: "push", changes: newRowBatch(first, "tasks", "kept", { title: "Kept" }) });
    await a.next((message) => message.type === "ack");
    await b.next((message) => message.type === "changes");
    const orphan = [cellChange(first, "tasks", "ghost", "title", "Nobody"), cellChange(first, "tasks", "kept", "title", "Changed")]
      .map((change, _index, all) => ({ ...change, batchId: all[0]!.batchId }));
    const good = cellChange(first, "tasks", "kept", "sort_key", "a");
    a.send({ type: "push", changes: [...orphan, good] });
    const ack = await a.next((message) => message.type === "ack");
    const reject = await a.next((message) => message.type === "reject");
    assert.deepEqual(ack.changeIds, [good.id]);
    assert.deepEqual(reject.batches, [{ batchId: orphan[0]!.batchId, changeIds: orphan.map((change) => change.id), reason: "missing rows", missingRows: [{ table: "tasks", rowId: "ghost" }] }]);
    const keptTitle = service.sync.currentCell(first.userId, "tasks", "kept", "title");
    assert.deepEqual(reject.current, [
      { table: "tasks", rowId: "ghost", column: "title", value: null, hlc: null },
      { table: "tasks", rowId: "kept", column: "title", value: "Kept", hlc: keptTitle.hlc },
    ]);
    assert.equal(reject.seq, ack.seq);
    assert.equal(keptTitle.value, "Kept", "nothing of the rejected batch is stored");
    const relayed = await b.next((message) => message.type === "changes");
    assert.deepEqual(relayed.changes.map((change: { id: string }) => change.id), [good.id]);
    a.close();
    b.close();
  });

  test("refuses batches with an unknown column, a value its column cannot hold, another actor or another device", async () => {
    const { a, b, first } = await pair();
    a.send({ type: "push", changes: newRowBatch(first, "tasks", "r", {}) });
    await a.next((message) => message.type === "ack");
    const cases: [string, Partial<ReturnType<typeof cellChange>>, string][] = [
      ["unknown column", { column: "body_text" }, "unknown column body_text"],
      ["null where a value is needed", { value: null }, "title needs a value"],
      ["a number in a text column", { value: 3 }, "title must be text"],
      ["text in an integer column", { column: "due_at", value: "soon" }, "due_at must be a whole number"],
      ["a fraction in an integer column", { column: "done_at", value: 1.5 }, "done_at must be a whole number"],
      ["text that is not JSON in a JSON column", { column: "reminders", value: "[{" }, "reminders must be JSON text"],
      ["actor", { actor: "someone-else" }, "actor is not the signed-in user"],
      ["device", { deviceId: "other-device" }, "device is not the connected device"],
    ];
    for (const [name, patch, reason] of cases) {
      const change = { ...cellChange(first, "tasks", "r", "title", "x"), ...patch };
      a.send({ type: "push", changes: [change] });
      const reject = await a.next((message) => message.type === "reject");
      assert.equal(reject.batches[0].reason, reason, name);
      assert.deepEqual(reject.batches[0].missingRows, [], name);
    }
    // A refused batch goes whole, its valid cells too, and never reaches the other device.
    const mixed = newRowBatch(first, "tasks", "mixed", { title: null, sort_key: "a" });
    a.send({ type: "push", changes: mixed });
    const reject = await a.next((message) => message.type === "reject");
    assert.deepEqual(reject.batches[0].changeIds, mixed.map((change) => change.id));
    assert.equal(service.sync.changeCount(first.userId), 1);
    assert.deepEqual((await b.drain()).filter((message) => message.type === "changes" && message.changes.some((change: { rowId: string }) => change.rowId !== "r")), []);
    a.close();
    b.close();
  });

  test("bad input is ignored with nothing stored, and the service keeps serving", async () => {
    const { a, b, first, second } = await pair();
    const valid = newRowBatch(second, "tasks", "fine", {});
    const bad: (string | Uint8Array)[] = [
      "not json at all {",
      JSON.stringify([1, 2]),
      JSON.stringify({ type: "push", changes: "many" }),
      JSON.stringify({ type: "push", changes: [{ ...valid[0], table: "widgets" }] }),
      JSON.stringify({ type: "push", changes: [{ ...valid[0], value: { nested: true } }] }),
      JSON.stringify({ type: "push", changes: [{ ...valid[0], hlc: "0000000000AB-0000-x" }] }),
      JSON.stringify({ type: "hello", deviceId: first.deviceId, lastSeq: -1, schemaVersion: 1 }),
      JSON.stringify({ type: "note-open", id: "has space" }),
      JSON.stringify({ type: "mystery" }),
      new Uint8Array([9, 9, 9]),
    ];
    for (const item of bad) {
      if (typeof item === "string") a.sendText(item);
      else a.sendBinary(item);
    }
    assert.deepEqual(await a.drain(150), [], "no answer to bad input");
    assert.equal(service.sync.changeCount(first.userId), 0);
    b.send({ type: "push", changes: valid });
    assert.equal((await b.next((message) => message.type === "ack")).changeIds.length, 1);
    assert.equal((await a.next((message) => message.type === "changes")).changes.length, 1, "the first socket still works");
    const connectionId = service.observer.connections().find((record) => record.deviceId === first.deviceId && record.closedAt === null)!.id;
    const violations = service.observer.violations().filter((violation) => violation.connectionId === connectionId);
    assert.equal(violations.length, bad.length);
    a.close();
    b.close();
  });

  test("a failure while handling one socket closes it with 1011 and the service goes on", async () => {
    const { a, b, first } = await pair();
    const other = await signIn(service, `${randomUUID()}@example.com`);
    service.accounts.deleteUser(first.userId);
    a.send({ type: "hello", deviceId: first.deviceId, lastSeq: 0, schemaVersion: 1 });
    assert.equal(await a.closed(), 1011);
    b.close();
    const { welcome } = await ScriptedClient.welcomed(service, other);
    assert.equal(welcome.type, "welcome");
  });

  test("a hello with another schemaVersion or another device id closes the socket", async () => {
    const session = await signIn(service, `${randomUUID()}@example.com`);
    for (const hello of [
      { type: "hello", deviceId: session.deviceId, lastSeq: 0, schemaVersion: 2 },
      { type: "hello", deviceId: "someone-else", lastSeq: 0, schemaVersion: 1 },
    ]) {
      const client = await ScriptedClient.connect(service, session.accessToken);
      client.send(hello);
      assert.equal(await client.closed(), 1008);
      assert.deepEqual(client.received, []);
    }
  });
});

describe("persistence", () => {
  test("a restarted service keeps users, devices, tokens and the log", async () => {
    const directory = mkdtempSync(join(tmpdir(), "devservice-"));
    const dataPath = join(directory, "data.sqlite3");
    try {
      const first = await startTestService({ dataPath });
      const session = await signIn(first, "keep@example.com");
      const { client } = await ScriptedClient.welcomed(first, session);
      client.send({ type: "push", changes: newRowBatch(session, "areas", "a1", { name: "Work" }) });
      const ack = await client.next((message) => message.type === "ack");
      client.close();
      await first.close();

      const second = await startTestService({ dataPath });
      try {
        const { client: again, welcome } = await ScriptedClient.welcomed(second, session);
        assert.equal(welcome.headSeq, ack.seq);
        assert.equal(second.sync.currentCell(session.userId, "areas", "a1", "name").value, "Work");
        const refreshed = await fetch(`${second.url}/auth/refresh`, {
          method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify({ refreshToken: session.refreshToken }),
        });
        assert.equal(refreshed.status, 200);
        again.close();
      } finally {
        await second.close();
      }
    } finally {
      rmSync(directory, { recursive: true, force: true });
    }
  });
});
