import { describe, expect, it } from "vitest";
import { isLockedFailure, readWorkerMessage, readWorkerRequest } from "./workerProtocol";

describe("worker messages", () => {
  it.each([
    [{ kind: "ready" }, { kind: "ready" }],
    [{ kind: "failed", message: "m", isLocked: true }, { kind: "failed", message: "m", isLocked: true }],
    [
      { kind: "rows", id: 3, columns: ["a", "b", "c"], rows: [[1, null, new Uint8Array([1])]] },
      { kind: "rows", id: 3, columns: ["a", "b", "c"], rows: [[1, null, new Uint8Array([1])]] },
    ],
    [{ kind: "rows", id: 3, columns: [], rows: [] }, { kind: "rows", id: 3, columns: [], rows: [] }],
    [{ kind: "error", id: 4, message: "no such table: x" }, { kind: "error", id: 4, message: "no such table: x" }],
    [{ kind: "rows", id: "3", columns: [], rows: [] }, undefined],
    [{ kind: "rows", id: 3, columns: ["a"], rows: [[true]] }, undefined],
    [{ kind: "rows", id: 3, columns: ["a", "b"], rows: [[1]] }, undefined],
    [{ kind: "rows", id: 3, columns: [1], rows: [[1]] }, undefined],
    [{ kind: "rows", id: 3, columns: ["a"], rows: [{ a: 1 }] }, undefined],
    [{ kind: "rows", id: 3, rows: [] }, undefined],
    [{ kind: "failed", message: "m" }, undefined],
    [{ kind: "other" }, undefined],
    [null, undefined],
  ])("reads %j", (data, expected) => {
    expect(readWorkerMessage(data)).toEqual(expected);
  });

  it("reads requests and refuses values the engine cannot bind", () => {
    expect(readWorkerRequest({ id: 1, sql: "SELECT ?", params: ["a", 1, null] })).toEqual({
      id: 1,
      sql: "SELECT ?",
      params: ["a", 1, null],
    });
    expect(readWorkerRequest({ id: 1, sql: "SELECT ?", params: [true] })).toBeUndefined();
    expect(readWorkerRequest({ id: 1, sql: 5, params: [] })).toBeUndefined();
  });
});

describe("isLockedFailure", () => {
  const named = (name: string, message = "") => Object.assign(new Error(message), { name });
  it.each([
    [named("NoModificationAllowedError"), true],
    [named("InvalidStateError"), true],
    [new Error("Cannot acquire Access Handle for /x"), true],
    [new Error("createSyncAccessHandle failed"), true],
    ["Error: createSyncAccessHandle failed", true],
    [new Error("disk I/O error"), false],
    [named("TypeError", "x is not a function"), false],
    [undefined, false],
  ])("%s is locked: %s", (failure, locked) => {
    expect(isLockedFailure(failure)).toBe(locked);
  });
});
