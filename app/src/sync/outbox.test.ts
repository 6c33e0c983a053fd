import { expect, it } from "vitest";
import { migratedDatabases } from "../../tests/sync/databases";
import { formatHlc } from "./hlc";
import type { Change } from "./messages";
import { deleteOutboxChanges, enqueueChanges, readOutboxChanges } from "./outbox";

const openDatabase = migratedDatabases("outbox");

const change = (id: string): Change => ({
  id,
  table: "tasks",
  rowId: "t",
  column: "title",
  value: id,
  hlc: formatHlc({ wall: 1, counter: 0, deviceId: "d" }),
  deviceId: "d",
  actor: "u",
  batchId: "b",
});

it("queues in order, skips an id already queued, reads damaged entries as absent and still deletes them", async () => {
  const db = await openDatabase();
  const many = Array.from({ length: 650 }, (_, index) => change(`c${index}`));
  const read = await db.transaction(async (tx) => {
    await enqueueChanges(tx, [change("c1"), change("c0")]);
    await enqueueChanges(tx, many);
    await tx.exec(
      "INSERT INTO outbox (id, batch_id, change) VALUES ('bad', 'b', '{\"id\":\"bad\"}'), ('worse', 'b', 'not json')",
    );
    return readOutboxChanges(tx, ["c0", "c649", "bad", "worse", "absent", "c0"]);
  });
  const ids = (await db.query("SELECT id FROM outbox ORDER BY position")).map((row) => row["id"]);
  expect(ids).toEqual(["c1", "c0", ...many.slice(2).map((c) => c.id), "bad", "worse"]);
  expect([...read.keys()].sort()).toEqual(["c0", "c649"]);
  expect(read.get("c649")).toEqual(change("c649"));

  await db.transaction((tx) => deleteOutboxChanges(tx, ["bad", "worse", ...many.slice(0, 600).map((c) => c.id)]));
  expect((await db.query("SELECT id FROM outbox ORDER BY position")).map((row) => row["id"])).toEqual(
    many.slice(600).map((c) => c.id),
  );
});
