// A list read from the clinic server for the page's current filter: the newest request's
// answer wins (an older search answering late is dropped), a refused answer becomes the
// list's error, and `reload` reads the same filter again.
import { useCallback, useEffect, useMemo, useState } from "react";
import type { ApiAnswer } from "../api/client";
import { createLatest } from "../lib/latest";
import { answerError } from "./ListState";

export interface ServerList<T> {
  loading: boolean;
  error: string | null;
  data: T | null;
  reload: () => void;
}

export function useServerList<T>(
  request: () => Promise<ApiAnswer<T>>,
  deps: unknown[],
  failure: string,
  enabled = true,
): ServerList<T> {
  const latest = useMemo(createLatest, []);
  const [state, setState] = useState<{ loading: boolean; error: string | null; data: T | null }>({
    loading: enabled,
    error: null,
    data: null,
  });
  const [round, setRound] = useState(0);
  useEffect(() => {
    if (!enabled) return;
    setState((s) => ({ ...s, loading: s.data === null }));
    void latest.run(request).then((r) => {
      if (r.stale) return;
      const error = answerError(r.value, failure);
      setState(error ? { loading: false, error, data: null } : { loading: false, error: null, data: (r.value.data ?? null) as T | null });
    });
    // The caller names what the request depends on.
  }, [...deps, round, enabled]);
  const reload = useCallback(() => setRound((n) => n + 1), []);
  return { ...state, reload };
}
