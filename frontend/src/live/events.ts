// Pages that show a record listen for its data-change messages here, so the page shown
// and an open record refresh when another station changes it.
import { useEffect, useRef } from "react";

export type EntityListener = (operation: string, data: Record<string, unknown>) => void;

const listeners = new Map<string, Set<EntityListener>>();

export function emitEntityChange(type: string, data: unknown): void {
  const colon = type.indexOf(":");
  if (colon < 0) return;
  const set = listeners.get(type.slice(0, colon));
  if (!set) return;
  const row = (data && typeof data === "object" ? data : {}) as Record<string, unknown>;
  for (const fn of [...set]) fn(type.slice(colon + 1), row);
}

export function onEntityChange(entity: string, fn: EntityListener): () => void {
  let set = listeners.get(entity);
  if (!set) listeners.set(entity, (set = new Set()));
  set.add(fn);
  return () => set.delete(fn);
}

// Calls the newest `fn` for every change of `entity` while the component is shown.
export function useEntityChange(entity: string, fn: EntityListener): void {
  const latest = useRef(fn);
  latest.current = fn;
  useEffect(() => onEntityChange(entity, (op, data) => latest.current(op, data)), [entity]);
}
