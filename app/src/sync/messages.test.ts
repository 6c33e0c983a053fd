import { describe, expect, it } from "vitest";
import {
  encodeClientMessage,
  helloMessage,
  noteCloseMessage,
  noteOpenMessage,
  parseServerMessage,
  pushMessage,
  type Change,
} from "./messages";

const hlc = "018bcfe56800-0000-6f1c2a9e-1b7d-4c3a-9e55-0d2f4b8a7c61";
const change: Change = {
  id: "c1",
  table: "tasks",
  rowId: "t1",
  column: "title",
  value: "Buy milk",
  hlc,
  deviceId: "dev",
  actor: "user",
  batchId: "b1",
};
const cell = { table: "tasks", rowId: "t1", column: "title", value: "Buy milk", hlc };

describe("client messages", () => {
  it.each([
    [helloMessage("dev", 12), '{"type":"hello","deviceId":"dev","lastSeq":12,"schemaVersion":1}'],
    [pushMessage([change]), `{"type":"push","changes":[${JSON.stringify(change)}]}`],
    [noteOpenMessage("n1"), '{"type":"note-open","id":"n1"}'],
    [noteCloseMessage("n1"), '{"type":"note-close","id":"n1"}'],
  ])("%o travels as compact JSON", (message, text) => {
    expect(encodeClientMessage(message)).toBe(text);
  });
});

describe("service messages", () => {
  const valid = {
    welcome: { type: "welcome", epoch: "e1", headSeq: 9, afterSeq: 0 },
    changes: { type: "changes", afterSeq: 0, seq: 3, changes: [change] },
    ack: { type: "ack", changeIds: ["c1"], adjusted: [{ changeId: "c1", cell }], afterSeq: 3, seq: 4 },
    reject: {
      type: "reject",
      batches: [
        { batchId: "b1", changeIds: ["c1"], reason: "row missing", missingRows: [{ table: "tasks", rowId: "t1" }] },
      ],
      current: [{ ...cell, hlc: null }],
      seq: 4,
    },
    purge: { type: "purge", rows: [{ table: "notes", id: "n1" }] },
  };

  it.each(Object.entries(valid))("accepts a valid %s message as it came", (_type, message) => {
    expect(parseServerMessage(message)).toEqual({ ok: true, value: message });
  });

  it("accepts revoked with further fields, keeping only its type", () => {
    expect(parseServerMessage({ type: "revoked", reason: "x" })).toEqual({ ok: true, value: { type: "revoked" } });
  });

  it("leaves out changes of tables this client does not sync, and accepts an empty list", () => {
    const foreign = { ...change, id: "c2", table: "widgets" };
    expect(parseServerMessage({ type: "changes", afterSeq: 1, seq: 2, changes: [foreign, change], extra: 1 })).toEqual({
      ok: true,
      value: { type: "changes", afterSeq: 1, seq: 2, changes: [change] },
    });
    expect(parseServerMessage({ type: "changes", afterSeq: 1, seq: 2, changes: [] }).ok).toBe(true);
  });

  const withField = <T extends object>(message: T, field: string, value: unknown) => ({ ...message, [field]: value });
  const withChange = (field: string, value: unknown) =>
    withField(valid.changes, "changes", [withField(change, field, value)]);
  const withCell = (field: string, value: unknown) =>
    withField(valid.ack, "adjusted", [{ changeId: "c1", cell: withField(cell, field, value) }]);
  const { hlc: _dropped, ...cellWithoutHlc } = cell;

  it.each([
    ["a JSON array", [], "invalid server message"],
    ["null", null, "invalid server message"],
    [
      "a hello from the service",
      { type: "hello", deviceId: "d", lastSeq: 0, schemaVersion: 1 },
      "invalid server message",
    ],
    ["seq as text", withField(valid.changes, "seq", "3"), "invalid changes message"],
    ["seq 1.5", withField(valid.changes, "seq", 1.5), "invalid changes message"],
    ["seq -1", withField(valid.changes, "seq", -1), "invalid changes message"],
    ["seq past the safe integers", withField(valid.changes, "seq", 2 ** 53), "invalid changes message"],
    ["changes that is not a list", withField(valid.changes, "changes", {}), "invalid changes message"],
    ["a welcome without epoch", withField(valid.welcome, "epoch", undefined), "invalid welcome message"],
    [
      "a cell without its hlc field",
      withField(valid.ack, "adjusted", [{ changeId: "c1", cell: cellWithoutHlc }]),
      "invalid ack message",
    ],
    ["a cell with an upper-case hlc", withCell("hlc", hlc.toUpperCase()), "invalid ack message"],
    ["an ack without afterSeq", withField(valid.ack, "afterSeq", undefined), "invalid ack message"],
    [
      "a reject batch without missingRows",
      withField(valid.reject, "batches", [{ batchId: "b", changeIds: [], reason: "r" }]),
      "invalid reject message",
    ],
    [
      "a reject missing row of another table",
      withField(valid.reject, "batches", [
        { batchId: "b", changeIds: [], reason: "r", missingRows: [{ table: "widgets", rowId: "x" }] },
      ]),
      "invalid reject message",
    ],
    [
      "a purge row of another table",
      withField(valid.purge, "rows", [{ table: "outbox", id: "x" }]),
      "invalid purge message",
    ],
  ])("rejects %s whole", (_name, message, error) => {
    expect(parseServerMessage(message)).toEqual({ ok: false, error });
  });

  it.each([
    ["whose table is a number", { ...change, table: 5 }, { changeId: "c1", table: undefined, rowId: "t1", column: "title" }],
    ["whose value is true", { ...change, value: true }, { changeId: "c1", table: "tasks", rowId: "t1", column: "title" }],
    ["whose value is an object", { ...change, value: {} }, { changeId: "c1", table: "tasks", rowId: "t1", column: "title" }],
    ["whose value is a list", { ...change, value: [] }, { changeId: "c1", table: "tasks", rowId: "t1", column: "title" }],
    ["with an upper-case clock", { ...change, hlc: hlc.toUpperCase() }, { changeId: "c1", table: "tasks", rowId: "t1", column: "title" }],
    ["without a batch id", { ...change, batchId: undefined }, { changeId: "c1", table: "tasks", rowId: "t1", column: "title" }],
    ["that is not an object", 7, { changeId: undefined, table: undefined, rowId: undefined, column: undefined }],
  ])("keeps the readable changes of a message with one %s, and names the unreadable one", (_name, bad, named) => {
    const other = { ...change, id: "c2" };
    expect(parseServerMessage({ type: "changes", afterSeq: 0, seq: 3, changes: [change, bad, other] })).toEqual({
      ok: true,
      value: {
        type: "changes",
        afterSeq: 0,
        seq: 3,
        changes: [change, other],
        unreadable: [{ ...named, reason: "a change this client cannot read" }],
      },
    });
  });

  it("accepts a cell whose hlc is null", () => {
    expect(parseServerMessage(withCell("hlc", null)).ok).toBe(true);
  });
});
