// The one question a repeating event's edit or deletion asks: which occurrences it applies to.
// A question never hangs: a newer one, a prompt that goes away, or no prompt at all answers nothing.
import { createStore } from "../ui/store";
import type { Scope } from "./occurrenceRows";

export type ScopeAction = "edit" | "delete";

export interface ScopePromptState {
  /** The pending question, or none. */
  action: ScopeAction | undefined;
  resolve: ((scope: Scope | undefined) => void) | undefined;
  /** Counts questions, so each opening starts afresh. */
  question: number;
}

export const scopePromptStore = createStore<ScopePromptState>({ action: undefined, resolve: undefined, question: 0 });

export const scopeOptions: readonly { scope: Scope; label: string }[] = [
  { scope: "this", label: "This event" },
  { scope: "following", label: "This and following events" },
  { scope: "all", label: "All events" },
];

let mountedPrompts = 0;

/** Called by a mounted prompt; the returned function is called when it goes away. */
export function registerScopePrompt(): () => void {
  mountedPrompts += 1;
  return () => {
    mountedPrompts -= 1;
    if (mountedPrompts === 0) resolveScope(undefined);
  };
}

/** Answers the pending question, if any, and clears it. */
export function resolveScope(scope: Scope | undefined): void {
  const { resolve } = scopePromptStore.get();
  if (resolve === undefined) return;
  scopePromptStore.set({ action: undefined, resolve: undefined });
  resolve(scope);
}

/** Asks which occurrences an edit or deletion applies to; nothing when dismissed. */
export function askScope(action: ScopeAction): Promise<Scope | undefined> {
  resolveScope(undefined);
  if (mountedPrompts === 0) return Promise.resolve(undefined);
  return new Promise((resolve) => {
    scopePromptStore.set({ action, resolve, question: scopePromptStore.get().question + 1 });
  });
}
