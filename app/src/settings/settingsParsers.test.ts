import { describe, expect, it } from "vitest";
import { parseAccountDocument } from "./accountApi";
import { deviceDisplayName, parseDeviceList } from "./devicesApi";
import { parseServerExports } from "./serverExports";

const T = 1_700_000_000_000;

describe("parseAccountDocument", () => {
  it.each<{ name: string; body: unknown; parsed: ReturnType<typeof parseAccountDocument> }>([
    { name: "an address alone", body: { email: "a@b.c" }, parsed: { email: "a@b.c" } },
    { name: "a scheduled deletion", body: { email: "a@b.c", deletionAt: T }, parsed: { email: "a@b.c", deletionAt: T } },
    { name: "a deletion that is not a number", body: { email: "a@b.c", deletionAt: "soon" }, parsed: { email: "a@b.c" } },
    { name: "no address", body: { deletionAt: T }, parsed: undefined },
    { name: "an address that is not text", body: { email: 7 }, parsed: undefined },
    { name: "a list", body: [{ email: "a@b.c" }], parsed: undefined },
    { name: "no body", body: undefined, parsed: undefined },
  ])("$name", ({ body, parsed }) => {
    expect(parseAccountDocument(body)).toEqual(parsed);
  });
});

describe("parseDeviceList", () => {
  const laptop = { id: "d1", name: "Laptop", platform: "linux", createdAt: T, lastSeenAt: T + 1 };
  const phone = { id: "d2", name: "", platform: "web", createdAt: T };

  it.each<{ name: string; body: unknown; ids: string[] | undefined }>([
    { name: "every good entry in the service's order", body: { devices: [phone, laptop], currentDeviceId: "d1" }, ids: ["d2", "d1"] },
    { name: "an entry without createdAt left out", body: { devices: [laptop, { ...phone, createdAt: undefined }], currentDeviceId: "d1" }, ids: ["d1"] },
    { name: "an entry with a non-text name left out", body: { devices: [{ ...laptop, name: null }, phone], currentDeviceId: "d1" }, ids: ["d2"] },
    { name: "an entry with a bad lastSeenAt left out", body: { devices: [{ ...laptop, lastSeenAt: "x" }], currentDeviceId: "d1" }, ids: [] },
    { name: "an entry that is not an object left out", body: { devices: ["d1", laptop], currentDeviceId: "d1" }, ids: ["d1"] },
    { name: "no current device id fails the list", body: { devices: [laptop] }, ids: undefined },
    { name: "a devices field that is not a list fails", body: { devices: {}, currentDeviceId: "d1" }, ids: undefined },
    { name: "no body fails", body: undefined, ids: undefined },
  ])("$name", ({ body, ids }) => {
    expect(parseDeviceList(body)?.devices.map((device) => device.id)).toEqual(ids);
  });

  it("keeps the optional time only when present and names an unnamed device by its platform", () => {
    const list = parseDeviceList({ devices: [laptop, phone], currentDeviceId: "d2" });
    expect(list).toEqual({ devices: [laptop, phone], currentDeviceId: "d2" });
    expect(list?.devices.map(deviceDisplayName)).toEqual(["Laptop", "web"]);
  });
});

describe("parseServerExports", () => {
  const ready = { id: "x1", status: "ready", createdAt: T, expiresAt: T + 10 };
  it.each<{ name: string; body: unknown; ids: string[] | undefined }>([
    { name: "entries in order, any status", body: { exports: [{ id: "x2", status: "failed", createdAt: T }, ready] }, ids: ["x2", "x1"] },
    { name: "an entry without status left out", body: { exports: [{ id: "x2", createdAt: T }, ready] }, ids: ["x1"] },
    { name: "an entry with a bad expiry left out", body: { exports: [{ ...ready, expiresAt: "later" }] }, ids: [] },
    { name: "no list", body: { exports: null }, ids: undefined },
    { name: "no body", body: "", ids: undefined },
  ])("$name", ({ body, ids }) => {
    expect(parseServerExports(body)?.map((entry) => entry.id)).toEqual(ids);
  });
});
