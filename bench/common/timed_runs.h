#pragma once

// Runs timed one after the other, each in wall and processor milliseconds, told by their
// median beside a target and their slowest: the figures of the benchmarks that time one
// step of the program themselves rather than through Google Benchmark.

#include <fmt/format.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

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

struct Times {
  std::vector<double> wall, cpu;
  std::string Say(std::string_view target) const {
    return fmt::format("median {:.1f} ms wall, {:.1f} ms processor ({}), slowest {:.1f} ms",
                       Median(wall), Median(cpu), target,
                       *std::max_element(wall.begin(), wall.end()));
  }
};

// `f(run)` for each of `runs` runs.
template <class F>
Times Timed(int runs, F&& f) {
  Times out;
  for (int i = 0; i < runs; ++i) {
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

}  // namespace norvessa::bench
