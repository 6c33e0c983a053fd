import { useSyncExternalStore } from "react";

export interface Store<T extends object> {
  get(): T;
  /** Replaces the value by the old fields overwritten by these, then notifies every subscriber. */
  set(partial: Partial<T>): void;
  subscribe(callback: () => void): () => void;
}

export function createStore<T extends object>(initial: T): Store<T> {
  let value = initial;
  const subscribers = new Set<() => void>();
  return {
    get: () => value,
    set(partial) {
      value = { ...value, ...partial };
      for (const callback of [...subscribers]) callback();
    },
    subscribe(callback) {
      subscribers.add(callback);
      return () => {
        subscribers.delete(callback);
      };
    },
  };
}

/** Re-renders when the selected value changes by identity. */
export function useStore<T extends object, S>(store: Store<T>, selector: (value: T) => S): S {
  return useSyncExternalStore(
    store.subscribe,
    () => selector(store.get()),
    () => selector(store.get()),
  );
}
