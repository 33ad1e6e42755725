// The daily quick check of the station database on a clinic of 10,000 patients with
// 100,000 appointments, on the encrypted storage the program uses: what one check costs,
// and how long a write waits while the check runs beside it (it reads one snapshot on a
// connection of its own, so in WAL mode it must never hold a write for 100 ms).

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "bench/common/busy_clinic.h"
#include "core/base/log.h"
#include "core/database/damage.h"
#include "core/database/models/query.h"
#include "core/database/testing/fixture.h"

namespace {

using namespace norvessa;

constexpr int kPatients = 10'000;
constexpr int kAppointments = 100'000;

database::testing::TestDatabase& Db() {
  static std::unique_ptr<database::testing::TestDatabase> db = [] {
    log::SetSink([](std::string_view) {});
    auto made = database::testing::TestDatabase::CreateEncrypted();
    bench::Must(made);
    auto& pool = (*made)->pool();
    auto tx = pool.BeginImmediate();
    bench::Must(tx);
    bench::InsertBusyClinicPatients(*tx, kPatients);
    for (int i = 0; i < kAppointments; ++i) {
      bench::Must(models::Exec(*tx,
                               "INSERT INTO appointments (uuid, patient_uuid, practitioner_uuid, "
                               "scheduled_at, status) VALUES (?, ?, 'dr', ?, 'done')",
                               bench::Uuid(2, i), bench::Uuid(1, i % kPatients),
                               bench::DayBefore(i % 365) + "T09:00:00.000Z"));
    }
    bench::Must(tx->Commit());
    bench::Must(models::Exec(pool, "PRAGMA wal_checkpoint(TRUNCATE)"));
    return std::move(*made);
  }();
  return *db;
}

void BM_QuickCheck(benchmark::State& state) {
  auto& db = Db();
  const auto& options = db.options();
  for (auto _ : state) {
    auto checked = database::RunQuickCheck(options.open_string, options.extra_pragmas);
    if (!checked || !checked->ok()) {
      state.SkipWithError("the check failed");
      return;
    }
  }
  state.counters["file_MiB"] =
      static_cast<double>(std::filesystem::file_size(db.db_path())) / (1024.0 * 1024.0);
}
BENCHMARK(BM_QuickCheck)->Unit(benchmark::kMillisecond)->Iterations(5);

// One write after another, each its own transaction as the routes' single writes are,
// for as long as a check runs; the longest wait of one write is the figure that matters.
void BM_WritesDuringCheck(benchmark::State& state) {
  auto& db = Db();
  const auto& options = db.options();
  int next = 0;
  for (auto _ : state) {
    std::atomic<bool> checking{true};
    double longest_ms = 0;
    long writes = 0;
    std::thread writer([&] {
      while (checking.load()) {
        auto begin = std::chrono::steady_clock::now();
        bench::Must(models::Exec(db.pool(),
                                 "UPDATE patients SET phone_number = ? WHERE uuid = ?",
                                 fmt::format("06{:08}", next), bench::Uuid(1, next % kPatients)));
        ++next;
        ++writes;
        longest_ms = std::max(longest_ms, std::chrono::duration<double, std::milli>(
                                              std::chrono::steady_clock::now() - begin)
                                              .count());
      }
    });
    auto checked = database::RunQuickCheck(options.open_string, options.extra_pragmas);
    checking.store(false);
    writer.join();
    if (!checked || !checked->ok()) {
      state.SkipWithError("the check failed");
      return;
    }
    state.counters["longest_write_ms"] = std::max(state.counters["longest_write_ms"].value,
                                                  longest_ms);
    state.counters["writes"] = static_cast<double>(writes);
  }
}
BENCHMARK(BM_WritesDuringCheck)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same writes with no check beside them: what a write costs on this machine anyway
// (each commit waits for the disk), the baseline for the figure above.
void BM_WritesAlone(benchmark::State& state) {
  auto& db = Db();
  int next = 0;
  for (auto _ : state) {
    double longest_ms = 0;
    for (int i = 0; i < 100; ++i) {
      auto begin = std::chrono::steady_clock::now();
      bench::Must(models::Exec(db.pool(), "UPDATE patients SET phone_number = ? WHERE uuid = ?",
                               fmt::format("07{:08}", next), bench::Uuid(1, next % kPatients)));
      ++next;
      longest_ms = std::max(longest_ms, std::chrono::duration<double, std::milli>(
                                            std::chrono::steady_clock::now() - begin)
                                            .count());
    }
    state.counters["longest_write_ms"] = std::max(state.counters["longest_write_ms"].value,
                                                  longest_ms);
  }
}
BENCHMARK(BM_WritesAlone)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
