// What a quiet round costs a station on a whole clinic's database: every kind reads its two
// cursors and its change feed (nothing changed), the one batch call goes to the cloud
// service on loopback with a pull entry for each kind, and the empty answer is settled.
// The kinds built in the family run as the program runs them; the others are stand-ins
// that run the statements every kind runs on a quiet round. Then what the family costs a round when
// there is work: 200 pulled uploads applied, and 1,000 held uploads tried that still fail.
//
// Last, the blobs of one round with 800 uploads of 200 KB pending.
//
//   sync_bench [patients (10000)] [visits per patient (5)] [rounds (40)]
//   sync_bench family [runs (20)] | sync_bench blobs [rounds (20)]

#include <fmt/format.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "bench/common/busy_clinic.h"
#include "bench/sync/blob_round.h"
#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_pull_holds.h"
#include "core/database/testing/fixture.h"
#include "core/helpers/timestamps.h"
#include "modules/imagestore/imagestore.h"
#include "modules/sync/blobs.h"
#include "modules/sync/engine.h"
#include "modules/sync/kinds/kinds.h"
#include "modules/sync/kinds/uploads.h"
#include "modules/sync/push_confirm.h"
#include "tests/sync/harness.h"

namespace norvessa {
namespace {

struct Settled {
  std::string Time;
  std::int64_t ID = 0;
  static constexpr std::array<std::string_view, 2> kColumns{"time", "id"};
  auto Fields() { return models::Tie(Time, ID); }
};

sync::KindEntry StandIn(const sync::FeedTarget& target) {
  const sync::wire::Kind& kind = *[&] {
    for (const auto& k : sync::wire::kKinds) {
      if (k.entity_type == target.table) return &k;
    }
    std::abort();
  }();
  sync::KindOps ops;
  ops.prepare_push = [&target, &kind](sync::KindCall& call) -> Result<sync::PreparedPush> {
    sync::PreparedPush out;
    NV_ASSIGN_OR_RETURN(out.cursor, sync::PushCursorValue(call.q, target.table));
    NV_ASSIGN_OR_RETURN(auto rows,
                        models::QueryMany<Settled>(
                            call.q.db(),
                            sync::FeedStatement(target, fmt::format("{}, id", target.time_column)),
                            out.cursor.time, out.cursor.row,
                            std::int64_t(sync::wire::kBatchRowLimit)));
    for (const auto& r : rows) {
      out.rows.push_back(Json{{"id", std::to_string(r.ID)}, {std::string(kind.time_key), r.Time}});
      out.sent.push_back({std::to_string(r.ID), r.Time, r.ID});
    }
    return out;
  };
  ops.prepare_pull = [&target](sync::KindCall& call) {
    return sync::PullCursorValue(call.q, target.table);
  };
  ops.apply_push = [&target](sync::KindCall& call, const sync::PreparedPush& prepared,
                             const sync::wire::PushKindResponse& answer) {
    return sync::SettlePush(call, target.table, prepared, answer, {});
  };
  ops.apply_pull = [&target](sync::KindCall& call,
                             const sync::wire::PullKindResponse& answer) -> Status {
    NV_ASSIGN_OR_RETURN(std::string cursor, helpers::NormalizeISOTimestamp(answer.server_time));
    return sync::setPullCursor(call.q, target.table, cursor);
  };
  return sync::EntryFor(kind, std::move(ops));
}

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

Json UploadRecord(const std::string& id, const std::string& filename, const std::string& time) {
  return Json{{"id", id},          {"filename", filename}, {"mimeType", "image/png"},
              {"size", 48213},     {"createdAt", time},    {"updatedAt", time}};
}

// The pull application of the uploads kind on the program's own storage, as the round runs
// it (every statement on its own, no transaction): a page of 200 new uploads, and an empty
// page after which 1,000 held uploads are tried and still fail (their file names are held).
void FamilyFigures(int rounds) {
  using Uploads = sync::Family<sync::kinds::Uploads>;
  auto db = database::testing::TestDatabase::CreateEncrypted();
  bench::Must(db);
  models::Queries q((*db)->pool());
  FakeClock clock(*helpers::ParseISOTimestamp("2026-03-02T09:00:00.000Z"));
  sync::KindCall call{q, clock};
  const std::string t = "2026-03-02T08:00:00.000Z";

  std::vector<double> pulled;
  for (int r = 0; r < rounds; ++r) {
    sync::wire::PullKindResponse page;
    for (int i = 0; i < 200; ++i) {
      const std::string id = fmt::format("up-{}-{}", r, i);
      page.rows.push_back(UploadRecord(id, id + ".png", t));
    }
    page.server_time = t;
    const auto start = std::chrono::steady_clock::now();
    bench::Must(Uploads::ApplyPull(call, page));
    pulled.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }

  // 1,000 holds whose file names the uploads above hold under other ids.
  for (int i = 0; i < 1000; ++i) {
    const Json record = UploadRecord(fmt::format("held-{}", i),
                                     fmt::format("up-{}-{}.png", i / 200, i % 200), t);
    bench::Must(models::UpsertSyncPullHold(
        q.db(), {"uploads", record["id"].get<std::string>(), record.dump(), t,
                 "UNIQUE constraint failed: uploads.filename", t, 1}));
  }
  std::vector<double> held;
  for (int r = 0; r < rounds; ++r) {
    sync::wire::PullKindResponse empty;
    empty.server_time = t;
    const auto start = std::chrono::steady_clock::now();
    bench::Must(Uploads::ApplyPull(call, empty));
    held.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  auto holds = models::ListSyncPullHolds(q.db());
  bench::Must(holds);
  if (holds->size() != 1000 || holds->front().Tries != 1 + rounds) std::abort();

  fmt::print("200 pulled uploads applied: median {:.1f} ms wall (target at most 40 ms), slowest "
             "{:.1f} ms\n",
             Median(pulled), *std::max_element(pulled.begin(), pulled.end()));
  fmt::print("1000 held uploads tried, all still failing: median {:.1f} ms wall (target at most "
             "100 ms), slowest {:.1f} ms\n",
             Median(held), *std::max_element(held.begin(), held.end()));
}

// The service on loopback in this process's own network namespace, an account and one
// station of it whose engine runs `kinds`; no station when there is no private network.
struct BenchStation {
  std::unique_ptr<testing::CloudService> service;
  testing::CloudAccount account;
  std::unique_ptr<testing::EngineStation> station;
};
BenchStation StartStation(std::function<void(sync::KindRegistry&)> kinds,
                          bool with_images = false) {
  BenchStation out;
  if (!testing::CloudNetworkProblem().empty()) {
    fmt::print(stderr, "no private network: {}\n", testing::CloudNetworkProblem());
    return out;
  }
  log::SetSink([](std::string_view line) {
    if (line.find("sync: ") != std::string_view::npos) fmt::print(stderr, "{}\n", line);
  });
  auto service = testing::CloudService::Start();
  bench::Must(service);
  out.service = std::move(*service);
  auto account = out.service->CreateAccount();
  bench::Must(account);
  out.account = *account;
  testing::EngineStation::Options options;
  options.kinds = std::move(kinds);
  options.with_images = with_images;
  auto station = testing::EngineStation::Start(*out.service, out.account, std::move(options));
  bench::Must(station);
  out.station = std::move(*station);
  return out;
}

// The blobs of one round against the service on loopback: 800 uploads of 200 KB wait for
// their cloud copy, and each measured round reads, seals and sends the ten oldest and marks
// them, as the round does right after the uploads kind.
int BlobFigures(int rounds) {
  constexpr int kUploads = 800;
  auto station = StartStation(
      [](sync::KindRegistry& kinds) {
        bench::Must(sync::RegisterKind<sync::kinds::Uploads>(kinds));
      },
      /*with_images=*/true);
  if (!station.station) return 1;
  const auto wall = bench::TimeBlobRounds(*station.station, station.account, kUploads, rounds);
  if (wall.empty()) return 1;
  fmt::print(
      "blob round, {} uploads of 200 KB pending: 10 blobs sent, median {:.1f} ms wall "
      "(target at most 1500 ms), slowest {:.1f} ms ({} rounds)\n",
      kUploads, Median(wall), *std::max_element(wall.begin(), wall.end()), wall.size());
  return 0;
}

int Run(int patients, int visits, int rounds) {
  auto started = StartStation([](sync::KindRegistry& kinds) {
    bench::Must(sync::RegisterKinds(kinds));
    // A stand-in only where no kind of the family is built yet.
    for (const auto& t : sync::FeedTargets()) {
      const auto& built = kinds.entries();
      if (std::none_of(built.begin(), built.end(),
                       [&](const sync::KindEntry& e) { return e.cursor_key == t.table; })) {
        bench::Must(kinds.Add(StandIn(t)));
      }
    }
  });
  if (!started.station) return 1;
  testing::EngineStation& station = *started.station;
  database::Pool& pool = station.pool();
  {
    auto tx = pool.BeginImmediate();
    bench::Must(tx);
    bench::InsertBusyClinicPatients(*tx, patients);
    bench::InsertBusyClinicVisits(*tx, patients, visits);
    bench::Must(tx->Commit());
  }
  // A station that has pushed everything: each kind's cursor at its last row.
  models::Queries q(pool);
  for (const auto& t : sync::FeedTargets()) {
    auto last = models::QueryOne<Settled>(
        pool, fmt::format("SELECT {0}, id FROM {1} ORDER BY {0} DESC, id DESC LIMIT 1",
                          t.time_column, t.table));
    if (last) bench::Must(sync::setPushCursor(q, t.table, {last->Time, last->ID}));
  }
  sync::Engine& engine = station.engine();
  if (!engine.tick()) return 1;  // the first pull entries set the pull cursors

  std::vector<double> wall, cpu;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = CpuSeconds();
    if (!engine.tick()) return 1;
    cpu.push_back((CpuSeconds() - cpu_start) * 1000);
    wall.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  // The station's statements alone: every kind's cursors and feed, as a round reads them.
  std::vector<double> reads_wall, reads_cpu;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = CpuSeconds();
    sync::KindCall call{q, engine.clock()};
    for (const auto& e : engine.kinds().entries()) {
      bench::Must(e.ops.prepare_push(call));
      bench::Must(e.ops.prepare_pull(call));
    }
    reads_cpu.push_back((CpuSeconds() - cpu_start) * 1000);
    reads_wall.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  fmt::print(
      "quiet round, {} kinds, {} patients and {} visits: median {:.1f} ms wall (target at most "
      "50 ms), {:.1f} ms station processor (target at most 20 ms), slowest {:.1f} ms wall\n",
      sync::FeedTargets().size(), patients, patients * visits, median(wall), median(cpu),
      *std::max_element(wall.begin(), wall.end()));
  fmt::print("  of which the kinds' cursor and feed reads (111 statements): median {:.1f} ms wall, "
             "{:.1f} ms processor\n",
             median(reads_wall), median(reads_cpu));
  return 0;
}

}  // namespace
}  // namespace norvessa

int main(int argc, char** argv) {
  const int patients = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int visits = argc > 2 ? std::atoi(argv[2]) : 5;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 40;
  if (argc > 1 && std::string_view(argv[1]) == "family") {
    norvessa::FamilyFigures(argc > 2 ? std::atoi(argv[2]) : 20);
    return 0;
  }
  if (argc > 1 && std::string_view(argv[1]) == "blobs") {
    return norvessa::BlobFigures(argc > 2 ? std::atoi(argv[2]) : 20);
  }
  int status = norvessa::Run(patients, visits, rounds);
  if (status == 0) norvessa::FamilyFigures(20);
  if (status == 0) status = norvessa::BlobFigures(20);
  return status;
}
