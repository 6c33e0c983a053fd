// Areas: the live and one-off reads every page uses, their colours, and their creation and deletion.
import { useMemo } from "react";
import { onboardedKey } from "../account/localWipe";
import type { Area } from "../database/entities";
import { rowToArea } from "../database/rowMapping";
import type { DatabaseAdapter } from "../database/types";
import { newEntityId } from "../recurrence/ids";
import { tableRowsQuery, useLiveQuery, type LiveQuery } from "../sync/liveQuery";
import type { Save } from "../sync/save";

export const areaColorNames = [
  "red", "orange", "yellow", "green", "mint", "teal", "cyan",
  "blue", "indigo", "purple", "pink", "brown", "gray",
] as const;
export type AreaColorName = (typeof areaColorNames)[number];

/** Offered for a new area, the first chosen at the start. */
export const areaColorChoices: readonly AreaColorName[] = ["purple", "blue", "orange", "red", "green", "teal", "pink", "indigo"];

const knownColors: ReadonlySet<string> = new Set(areaColorNames);

/** The only way a synced colour reaches CSS: one of the known names, anything else blue. */
export function areaColor(name: string | undefined): string {
  return `var(--sys-${name !== undefined && knownColors.has(name) ? name : "blue"})`;
}

export function areaRowsQuery(): LiveQuery<Area[]> {
  return tableRowsQuery({ table: "areas", toEntity: rowToArea });
}

export function useAreaRows(): Area[] | undefined {
  return useLiveQuery(areaRowsQuery());
}

function isLiveArea(area: Area): boolean {
  return area.deletedAt === undefined;
}

const sortKeyCollator = new Intl.Collator();

/** Live areas by sort key; equal keys keep table order (the sort is stable). */
export function orderAreas(areas: readonly Area[]): Area[] {
  return areas.filter(isLiveArea).sort((a, b) => sortKeyCollator.compare(a.sortKey, b.sortKey));
}

export function useAreas(): Area[] | undefined {
  const rows = useAreaRows();
  return useMemo(() => (rows === undefined ? undefined : orderAreas(rows)), [rows]);
}

/** One read, live areas in table order. */
export async function loadAreas(db: DatabaseAdapter): Promise<Area[]> {
  return (await db.query("SELECT * FROM areas")).flatMap((row) => rowToArea(row) ?? []).filter(isLiveArea);
}

/** Creation time, padded so areas order by it as text. */
export function areaSortKey(now: number): string {
  return String(now).padStart(15, "0");
}

export function newArea({ name, color, now }: { name: string; color: string; now: number }): Area {
  return { id: newEntityId(), name, color, sortKey: areaSortKey(now), createdAt: now, updatedAt: now, source: "local" };
}

export async function createArea({ name, color, save }: { name: string; color: string; save: Save }): Promise<Area> {
  const area = newArea({ name: name.trim(), color, now: Date.now() });
  await save.areas([area]);
  return area;
}

export async function deleteArea({ area, save }: { area: Area; save: Save }): Promise<void> {
  const now = Date.now();
  await save.areas([{ ...area, deletedAt: now, updatedAt: now }], { changed: ["deletedAt", "updatedAt"] });
}

function onboardingStorage(): Storage | undefined {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

export function isOnboarded(): boolean {
  return onboardingStorage()?.getItem(onboardedKey) === "1";
}

export function markOnboarded(): void {
  onboardingStorage()?.setItem(onboardedKey, "1");
}
