import { useSyncExternalStore } from "react";

// A small state holder for what every page shares for the life of the window.
export interface Store<T> {
  get(): T;
  set(patch: Partial<T> | ((state: T) => Partial<T>)): void;
  subscribe(fn: () => void): () => void;
  // Re-renders when the selected value changes; select values, not new objects.
  use<S>(select: (state: T) => S): S;
}

export function createStore<T extends object>(initial: T): Store<T> {
  let state = initial;
  const subscribers = new Set<() => void>();
  const store: Store<T> = {
    get: () => state,
    set(patch) {
      const change = typeof patch === "function" ? patch(state) : patch;
      state = { ...state, ...change };
      for (const fn of [...subscribers]) fn();
    },
    subscribe(fn) {
      subscribers.add(fn);
      return () => subscribers.delete(fn);
    },
    use: (select) =>
      useSyncExternalStore(store.subscribe, () => select(state)),
  };
  return store;
}
