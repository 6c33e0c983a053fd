import { afterEach, expect, test } from "vitest";
import type { Area } from "../database/entities";
import { createSave } from "../sync/save";
import type { RowWrite } from "../sync/writePath";
import { toastStore } from "../ui/toasts";
import { addTaskLine } from "./addTaskLine";

const home: Area = { id: "home", name: "Home", color: "blue", sortKey: "1", createdAt: 1, updatedAt: 1, source: "local" };
const toasts = () => toastStore.get().toasts.map((toast) => toast.message);

afterEach(() => toastStore.set({ toasts: [] }));

test.each([
  { name: "a tag in other letter case files the task there", text: "Call Bob #HOME", fallback: "work", area: "home", title: "Call Bob" },
  { name: "an unknown tag keeps the fallback", text: "Plan trip #nowhere", fallback: "work", area: "work" },
  { name: "no fallback and no tag leaves it without an area", text: "Loose end", fallback: undefined, area: null },
])("$name", async ({ text, fallback, area, title }) => {
  const written: RowWrite[] = [];
  const save = createSave(async (writes) => void written.push(...writes));
  await addTaskLine({ text, areas: [home], fallbackAreaId: fallback, timeZone: "Europe/Berlin", save });
  expect(written).toHaveLength(1);
  expect(written[0]!.row["area_id"] ?? null).toBe(area);
  if (title !== undefined) expect(written[0]!.row["title"]).toBe(title);
});

test("a failed save shows its error and rejects, so the add row keeps the text", async () => {
  const save = createSave(async () => {
    throw new Error("database is locked");
  });
  await expect(addTaskLine({ text: "Buy milk", areas: [], fallbackAreaId: undefined, timeZone: "Europe/Berlin", save })).rejects.toThrow(
    "database is locked",
  );
  expect(toasts()).toHaveLength(1);
  expect(toasts()[0]).toContain("database is locked");
});

test("an unusable zone fails before anything is written", async () => {
  const written: RowWrite[] = [];
  const save = createSave(async (writes) => void written.push(...writes));
  await expect(addTaskLine({ text: "Buy milk tomorrow", areas: [], fallbackAreaId: undefined, timeZone: "Nowhere/Land", save })).rejects.toThrow();
  expect(written).toEqual([]);
  expect(toasts()).toHaveLength(1);
});
