// The batch on the PostgreSQL store, with the server started as the tests start it on this
// machine: a full batch stored and answered, quiet rounds of stations of different
// accounts at once, and stations of one account, which the account's lock serialises.
// The batch runs in process (RunBatch over the store): what is measured is the store and
// the batch's decisions, not TLS or the device check (cloud_bench measures those).

#include <time.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "cloud/batch.h"
#include "cloud/store.h"
#include "cloud/store/testing/postgres_server.h"
#include "core/base/files.h"
#include "modules/sync/wire/batch.h"

namespace {

using namespace norvessa;
using Clock = std::chrono::steady_clock;
namespace wire = sync::wire;

double Millis(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

const TimePoint kNow{std::chrono::milliseconds(1'772'366'400'000)};  // 2026-03-01T12:00Z

// A record of realistic size (about 950 bytes written), new to the store.
Json Record(const wire::Kind& kind, int round, int i) {
  Json r;
  r["id"] = fmt::format("{}-{}-{:04}-0190d1e2-7a4b-7c3d-8e9f", kind.push_key, round, i);
  r[std::string(kind.time_key)] = "2026-03-01T11:59:00.000Z";
  r["createdAt"] = "2026-03-01T11:00:00.000Z";
  r["notes"] = std::string(760, 'n');
  r["amount"] = 1250.5;
  r["patientId"] = "0190d1e2-7a4b-7c3d-8e9f-0a1b2c3d4e5f";
  return r;
}

wire::BatchSyncRequest FullBatch(int round) {
  wire::BatchSyncRequest b;
  for (const auto& kind : wire::kKinds) {
    std::vector<Json> records;
    for (int i = 0; i < static_cast<int>(wire::kBatchRowLimit); ++i) {
      records.push_back(Record(kind, round, i));
    }
    b.push[wire::IndexOf(kind)] = std::move(records);
  }
  return b;
}

wire::BatchSyncRequest QuietRound() {
  wire::BatchSyncRequest b;
  for (const auto& kind : wire::kKinds) {
    b.pull[wire::IndexOf(kind)] = wire::PullCursorRequest{"2026-03-01T12:00:00.000Z", 0};
  }
  return b;
}

int Run() {
  auto server = cloud::testing::PostgresServer::Start();
  if (!server) {
    std::fprintf(stderr, "%s\n", server.error().message.c_str());
    return 1;
  }
  auto uri = (*server)->CreateDatabase();
  auto dir = MakePrivateTempDir("nv-pg-bench");
  if (!uri || !dir) return 1;
  constexpr int kStations = 8;
  auto store = cloud::OpenStore(*uri, *dir, kStations);
  if (!store) {
    std::fprintf(stderr, "%s\n", store.error().message.c_str());
    return 1;
  }
  for (int a = 0; a <= kStations; ++a) {
    (void)(*store)->CreateAccount(cloud::Account{fmt::format("acc-{}", a), "Clinic",
                                                 std::string(64, 'a'), true,
                                                 "2026-01-01T00:00:00.000Z"});
  }

  // A full batch: every kind's 200 new records, stored and answered.
  std::vector<double> full;
  std::size_t failed = 0;
  for (int round = 0; round < 5; ++round) {
    auto batch = FullBatch(round);
    auto start = Clock::now();
    auto answer = cloud::RunBatch(**store, "acc-0", "inst-1", batch, kNow);
    full.push_back(Millis(Clock::now() - start));
    if (!answer) {
      std::fprintf(stderr, "batch failed: %s\n", answer.error().message.c_str());
      return 1;
    }
    for (const auto& k : answer->push) failed += k ? k->failed.size() : 0;
  }
  std::printf("full batch (37 kinds x 200 new records, about 7 MB): median %.0f ms (target at "
              "most 800 ms)%s\n",
              Median(full), failed ? fmt::format("; {} records failed their checks",
                                                 failed).c_str() : "");
  // The same batch again: every record identical.
  {
    auto batch = FullBatch(0);
    std::vector<double> again;
    for (int i = 0; i < 3; ++i) {
      auto start = Clock::now();
      (void)cloud::RunBatch(**store, "acc-0", "inst-1", batch, kNow);
      again.push_back(Millis(Clock::now() - start));
    }
    std::printf("full batch resent (all identical): median %.0f ms (information)\n",
                Median(again));
  }

  // Quiet rounds: 8 stations of 8 accounts at once, each asking every kind and getting
  // nothing new.
  {
    constexpr int kRounds = 200;
    const auto quiet = QuietRound();
    std::atomic<int> errors{0};
    auto start = Clock::now();
    {
      std::vector<std::jthread> stations;
      for (int s = 1; s <= kStations; ++s) {
        stations.emplace_back([&, s] {
          for (int i = 0; i < kRounds; ++i) {
            if (!cloud::RunBatch(**store, fmt::format("acc-{}", s), "inst-1", quiet, kNow)) {
              ++errors;
            }
          }
        });
      }
    }
    double seconds = Millis(Clock::now() - start) / 1000.0;
    std::printf("quiet rounds, 8 stations of 8 accounts at once: %.0f rounds a second (target at "
                "least 200)%s\n",
                kStations * kRounds / seconds, errors ? " (some failed)" : "");
  }

  // 8 stations of one account: each batch waits for the one before it.
  {
    constexpr int kRounds = 25;
    const auto quiet = QuietRound();
    std::vector<double> alone;
    for (int i = 0; i < kRounds; ++i) {
      auto start = Clock::now();
      (void)cloud::RunBatch(**store, "acc-1", "inst-1", quiet, kNow);
      alone.push_back(Millis(Clock::now() - start));
    }
    std::vector<std::vector<double>> together(kStations);
    {
      std::barrier sync(kStations);
      std::vector<std::jthread> stations;
      for (int s = 0; s < kStations; ++s) {
        stations.emplace_back([&, s] {
          for (int i = 0; i < kRounds; ++i) {
            sync.arrive_and_wait();
            auto start = Clock::now();
            (void)cloud::RunBatch(**store, "acc-1", fmt::format("inst-{}", s), quiet, kNow);
            together[s].push_back(Millis(Clock::now() - start));
          }
        });
      }
    }
    std::vector<double> all;
    for (auto& t : together) all.insert(all.end(), t.begin(), t.end());
    std::sort(all.begin(), all.end());
    std::printf("8 stations of one account at once, serialised: a quiet round alone %.2f ms; "
                "together median %.2f ms, slowest %.2f ms (the wait: median %.2f ms)\n",
                Median(alone), Median(all), all.back(), Median(all) - Median(alone));
  }
  std::filesystem::remove_all(*dir);
  return 0;
}

}  // namespace

int main() { return Run(); }
