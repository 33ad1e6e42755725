// Only the answer to the newest request counts: a search typed quickly sends several
// requests, and an older one answering last must not replace the newer results.
export interface Latest {
  // Runs `request`; settles with its answer, or with `stale` when a newer run started.
  run<T>(request: () => Promise<T>): Promise<{ stale: false; value: T } | { stale: true }>;
}

export function createLatest(): Latest {
  let generation = 0;
  return {
    async run(request) {
      const mine = ++generation;
      const value = await request();
      return mine === generation ? { stale: false, value } : { stale: true };
    },
  };
}
