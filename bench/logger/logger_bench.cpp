/*
 * Times the logging path in separate pieces: text lines going through the bridge, structured
 * entries written to a rotating file, and one stored JSON line parsed back. The bridge cases end
 * in a writer that discards its input, which leaves disk cost out of them, while the file case
 * writes to a private temporary folder and removes it afterwards. Each case reports items per
 * second, one item being one line or entry.
 */
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>

#include "core/base/files.h"
#include "modules/logger/bridge.h"
#include "modules/logger/rotating_file.h"
#include "modules/logviewer/logviewer.h"

namespace {

using namespace norvessa;

class NullWriter final : public logger::EntryWriter {
 public:
  // Marks the pointer as used, so the compiler can't drop the work that produced the line.
  void Write(std::string_view line) override { benchmark::DoNotOptimize(line.data()); }
  void Sync() override {}
};

// Distinct lines: every one is classified, cut, tracked and encoded.
void BM_BridgeDistinctLines(benchmark::State& state) {
  auto log =
      std::make_shared<logger::Logger>(std::make_shared<NullWriter>(), SystemClock::Shared());
  logger::Bridge bridge(log);
  int64_t i = 0;
  for (auto _ : state) {
    // Building the text is inside the timed loop, so its formatting cost is part of this figure.
    bridge.Write(
        fmt::format("relay: GET https://10.0.0.2:14678/api/v1/patients/{}?page=1 done", i++));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BridgeDistinctLines);

// The same line again and again: held back by the repeat tracker.
void BM_BridgeRepeatedLine(benchmark::State& state) {
  auto log =
      std::make_shared<logger::Logger>(std::make_shared<NullWriter>(), SystemClock::Shared());
  logger::Bridge bridge(log);
  for (auto _ : state) bridge.Write("sync: round failed: server unreachable, will retry");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BridgeRepeatedLine);

void BM_FileEntries(benchmark::State& state) {
  auto dir = MakePrivateTempDir("logger-bench");
  if (!dir) {
    state.SkipWithError("no temporary folder");
    return;
  }
  {
    // The inner block destroys the logger and its file before the folder is removed below.
    auto file = std::make_shared<logger::RotatingFile>(*dir, SystemClock::Shared());
    logger::Logger log(file, SystemClock::Shared());
    int64_t i = 0;
    for (auto _ : state) {
      log.Info("audit entry written", {{"component", "audit"}, {"n", i++}, {"entity", "patient"}});
    }
    // Runs after the loop, so the final sync isn't timed.
    file->Sync();
  }
  state.SetItemsProcessed(state.iterations());
  std::error_code ec;
  // With an error code the call reports failure without throwing, and a failed cleanup leaves the
  // measurement standing.
  std::filesystem::remove_all(*dir, ec);
}
BENCHMARK(BM_FileEntries);

void BM_ParseLine(benchmark::State& state) {
  const std::string line =
      R"({"level":"info","time":"2025-03-01T11:20:30.1234+01:00","msg":"applied migration: 001_init","component":"db","task":"x","n":3})";
  TimePoint now = SystemClock::Shared()->Now();
  for (auto _ : state) benchmark::DoNotOptimize(logviewer::ParseLine(line, now));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseLine);

}  // namespace
