import { describe, expect, it } from "vitest";
import { rowsFromColumns } from "./compactRows";

describe("rowsFromColumns", () => {
  it.each([
    ["no rows", ["a"], [], []],
    ["cells in column order", ["a", "b"], [[1, "x"], [null, "y"]], [{ a: 1, b: "x" }, { a: null, b: "y" }]],
    ["the later of two columns with one name", ["id", "title", "id"], [["1", "t", "2"]], [{ id: "2", title: "t" }]],
    ["a short row padded with null", ["a", "b"], [[1]], [{ a: 1, b: null }]],
  ])("%s", (_what, columns, rows, expected) => {
    expect(rowsFromColumns(columns, rows)).toEqual(expected);
  });

  it("keeps blobs and makes a column named __proto__ an own value, not the row's prototype", () => {
    const bytes = new Uint8Array([1, 2]);
    const [row] = rowsFromColumns(["__proto__", "b"], [[null, bytes]]);
    expect(Object.getPrototypeOf(row)).toBe(Object.prototype);
    expect(Object.keys(row!)).toEqual(["__proto__", "b"]);
    expect(row!["b"]).toBe(bytes);
  });
});
