#pragma once

// The program never runs ANALYZE, so a clinic's database has no sqlite_stat1 until
// something else makes one; a plan must hold both ways. Each case of a listing runs once
// without statistics and once with them (argument 0, then 1), and says which in its label
// beside its target.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <map>

#include "bench/common/busy_clinic.h"
#include "core/database/models/query.h"

namespace norvessa::bench {

// Drops or gathers the statistics; a change of the schema makes every connection of the
// pool plan again with what is there.
template <class Pool>
void UseStatistics(Pool& pool, bool with) {
  static std::map<const void*, bool> current;
  auto it = current.find(&pool);
  if (it != current.end() && it->second == with) return;
  Must(models::Exec(pool, with ? "ANALYZE" : "DROP TABLE IF EXISTS sqlite_stat1"));
  current[&pool] = with;
}

template <class Pool>
void UseStatistics(benchmark::State& state, Pool& pool, int target_ms) {
  const bool with = state.range(0) != 0;
  UseStatistics(pool, with);
  state.SetLabel(
      fmt::format("{} statistics, target {} ms", with ? "with" : "without", target_ms));
}

}  // namespace norvessa::bench
