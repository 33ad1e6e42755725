// The results work list over a busy clinic's year: 50,000 analyses on 25,000 requests of
// 10,000 patients, half of them resulted, in a temporary database with the real schema.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/common/busy_clinic.h"
#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"
#include "routes/lab_requests/services.h"

namespace {

using namespace norvessa;

constexpr int kPatients = 10'000;
constexpr int kRequests = 25'000;
constexpr int kItemsPerRequest = 2;
constexpr int kDays = 365;
// The seeding picks a name with n % 7, so that modulus has to follow the length of this array.
const char* const kAnalyses[] = {"NFS", "CRP", "TSH", "Glycemie", "Ferritine", "Uree", "VS"};

using bench::DayBefore;
using bench::Must;
using bench::Uuid;

// Seeds the database on the first call and hands the same one to every case. Results calls it
// before its loop, so seeding is never timed; a failed step ends the process, since a half-filled
// database would give misleading times.
database::testing::TestDatabase& Db() {
  static std::unique_ptr<database::testing::TestDatabase> db = [] {
    log::SetSink([](std::string_view) {});
    auto made = database::testing::TestDatabase::Create();
    if (!made) {
      fmt::print(stderr, "no test database: {}\n", made.error().message);
      std::exit(1);
    }
    auto& pool = (*made)->pool();
    // One transaction holds all the inserts, which spares a commit for each row.
    auto tx = pool.BeginImmediate();
    if (!tx) std::exit(1);
    bench::InsertBusyClinicPatients(*tx, kPatients);
    models::Queries q(*tx);
    for (int i = 0; i < kRequests; ++i) {
      // Spreads the requests evenly over the year: i = 0 gives 364 days back and i = 24,999 gives
      // 0, about 68 requests a day. The multiplication comes before the division, as i / kRequests
      // alone would always be 0.
      const int back = kDays - 1 - i * kDays / kRequests;  // oldest first
      const std::string day = DayBefore(back);
      const std::string created = fmt::format("{}T{:02}:{:02}:00.000Z", day, 8 + i % 10, i % 60);
      // The first Uuid argument keeps the tables apart (1 patients, 2 appointments, 3 requests, 4
      // items), so the same i can serve in each. The appointment goes in before the request that
      // names it.
      Must(models::Exec(*tx,
                        "INSERT INTO appointments (uuid, patient_uuid, practitioner_uuid, "
                        "scheduled_at, status) VALUES (?, ?, 'dr', ?, 'done')",
                        Uuid(2, i), Uuid(1, i % kPatients), created));
      models::CreateLabRequestParams p;
      p.Uuid = Uuid(3, i);
      p.RequestNumber = fmt::format("38202600{:05}", i);
      p.AppointmentUuid = Uuid(2, i);
      p.PatientUuid = Uuid(1, i % kPatients);
      p.PractitionerUuid = "dr";
      p.RequestedAt = day;
      p.CreatedAt = created;
      if (!q.CreateLabRequest(p)) std::exit(1);
      // Voids 500 of the 25,000 requests (7, 57, 107 and so on). Their items are still inserted
      // below.
      if (i % 50 == 7) Must(q.VoidLabRequest({std::nullopt, p.Uuid}));
      for (int k = 0; k < kItemsPerRequest; ++k) {
        // Numbers the items across all requests, keeping their ids unique. With two items per
        // request, k = 0 gives an even n with a result and k = 1 an odd n left pending: request 3
        // has items 6 and 7.
        const int n = i * kItemsPerRequest + k;
        Must(models::Exec(*tx,
                          "INSERT INTO lab_request_items (uuid, lab_request_uuid, name, category, "
                          "result_text, created_at, updated_at) VALUES (?, ?, ?, 'hematologie', "
                          "?, ?, ?)",
                          Uuid(4, n), p.Uuid, kAnalyses[n % 7],
                          n % 2 == 0 ? std::optional<std::string>("normal") : std::nullopt, created,
                          created));
      }
    }
    if (!tx->Commit()) std::exit(1);
    // Runs through the pool, outside the transaction, so it follows the commit that makes the rows
    // visible to other connections. It gives the query planner its statistics.
    Must(models::Exec(pool, "ANALYZE"));
    return std::move(*made);
  }();
  return *db;
}

void Results(benchmark::State& state, std::string search, bool pending_only, std::string from,
             std::string to) {
  routes::lab_requests::LabRequestService service(Db().pool());
  for (auto _ : state) {
    auto env = service.ListLabResults(search, pending_only, from, to, 1, 0);
    // An empty list counts as a failure too: each case is meant to find rows, and a search that
    // matches nothing would time different work.
    if (!env.success || env.data.items.empty()) {
      state.SkipWithError(env.success ? "nothing listed" : env.error.c_str());
      return;
    }
    benchmark::DoNotOptimize(env);
  }
}

void BM_PendingFirstPage(benchmark::State& state) { Results(state, "", true, "", ""); }
void BM_PendingSearchByName(benchmark::State& state) { Results(state, "Benali", true, "", ""); }
void BM_PendingSearchByPhone(benchmark::State& state) {
  // The product is 34,217,999, below the modulus, so the search is for "0534217999". A seeded
  // patient must hold that number or the case stops with "nothing listed".
  Results(state, fmt::format("05{:08}", 4321 * 7919 % 100'000'000), true, "", "");
}
void BM_AllOfOneMonth(benchmark::State& state) {
  // The only case with pending_only false, so analyses that have a result can be listed as well.
  Results(state, "", false, "2026-02-01", "2026-03-01");
}

BENCHMARK(BM_PendingFirstPage)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_PendingSearchByName)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_PendingSearchByPhone)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_AllOfOneMonth)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace
