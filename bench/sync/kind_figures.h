#pragma once

// What the per-kind sync benchmarks share beside the timed runs: a full page (200 rows) of a
// kind's push prepared from the zero cursor.

#include <fmt/format.h>

#include <cstddef>
#include <cstdlib>
#include <string_view>

#include "bench/common/busy_clinic.h"
#include "bench/common/timed_runs.h"
#include "modules/sync/family.h"

namespace norvessa::bench {

// A page of `rows` rows of a kind whose table holds fewer than a page (all of them), or a
// full page.
template <class Kind>
void PreparePage(sync::KindCall& call, std::string_view name, std::size_t rows, int rounds) {
  auto times = Timed(rounds, [&](int) {
    auto page = sync::Family<Kind>::PreparePush(call);
    Must(page);
    if (page->rows.size() != rows) {
      fmt::print(stderr, "{}: a page of {} rows, not {}\n", name, page->rows.size(), rows);
      std::exit(1);
    }
  });
  fmt::print("preparing a {} of {} ({} rows): {}\n",
             rows == sync::wire::kBatchRowLimit ? "full page" : "page", name, rows,
             times.Say("target at most 20 ms"));
}

template <class Kind>
void PreparePage(sync::KindCall& call, std::string_view name, int rounds) {
  PreparePage<Kind>(call, name, sync::wire::kBatchRowLimit, rounds);
}

}  // namespace norvessa::bench
