import type { Occurrence } from "../recurrence/expand";
import { createStore, useStore } from "./store";

export type Selection = { kind: "task"; taskId: string } | { kind: "event"; occurrence: Occurrence };

export interface UiState {
  selection: Selection | undefined;
  isPaletteOpen: boolean;
  isQuickAddOpen: boolean;
}

export const uiStore = createStore<UiState>({ selection: undefined, isPaletteOpen: false, isQuickAddOpen: false });

export function useSelection(): Selection | undefined {
  return useStore(uiStore, (state) => state.selection);
}

export function selectItem(selection: Selection | undefined): void {
  uiStore.set({ selection });
}

export function usePaletteOpen(): boolean {
  return useStore(uiStore, (state) => state.isPaletteOpen);
}

/** The palette and the quick-add dialog are never open together. */
export function setPaletteOpen(isOpen: boolean): void {
  uiStore.set({ isPaletteOpen: isOpen, isQuickAddOpen: false });
}

export function useQuickAddOpen(): boolean {
  return useStore(uiStore, (state) => state.isQuickAddOpen);
}

export function setQuickAddOpen(isOpen: boolean): void {
  uiStore.set({ isQuickAddOpen: isOpen, isPaletteOpen: false });
}
