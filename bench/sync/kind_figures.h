#pragma once

// What the per-kind sync benchmarks share beside the timed runs: a full page (200 rows) of a
// kind's push prepared from the zero cursor.

#include <fmt/format.h>

#include <cstdlib>
#include <string_view>

#include "bench/common/busy_clinic.h"
#include "bench/common/timed_runs.h"
#include "modules/sync/family.h"

namespace norvessa::bench {

template <class Kind>
void PreparePage(sync::KindCall& call, std::string_view name, int rounds) {
  auto times = Timed(rounds, [&](int) {
    auto page = sync::Family<Kind>::PreparePush(call);
    Must(page);
    if (page->rows.size() != sync::wire::kBatchRowLimit) {
      fmt::print(stderr, "{}: a page of {} rows\n", name, page->rows.size());
      std::exit(1);
    }
  });
  fmt::print("preparing a full page of {} (200 rows): {}\n", name,
             times.Say("target at most 20 ms"));
}

}  // namespace norvessa::bench
