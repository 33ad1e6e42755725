#pragma once

// What the per-kind sync benchmarks share: the wall and processor time of each run, their
// medians beside the target, and a full page (200 rows) of a kind's push prepared from the
// zero cursor.

#include <fmt/format.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bench/common/busy_clinic.h"
#include "modules/sync/family.h"

namespace norvessa::bench {

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

inline double CpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1000 + double(ts.tv_nsec) / 1e6;
}

// Wall and processor milliseconds of each run.
struct Times {
  std::vector<double> wall, cpu;
  std::string Say(std::string_view target) const {
    return fmt::format("median {:.1f} ms wall, {:.1f} ms processor ({}), slowest {:.1f} ms",
                       Median(wall), Median(cpu), target,
                       *std::max_element(wall.begin(), wall.end()));
  }
};

template <class F>
Times Timed(int rounds, F&& f) {
  Times out;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu = CpuMs();
    f(i);
    out.cpu.push_back(CpuMs() - cpu);
    out.wall.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  return out;
}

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
