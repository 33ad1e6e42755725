// The patient list over 100,000 patients in a temporary database with the real schema, on
// the storage the program uses (encrypted, the main pool's pragmas): one page with its
// count, as the patients page asks for it, with and without a search.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <sys/resource.h>

#include <cstdlib>
#include <memory>

#include "bench/common/statistics.h"
#include "core/base/log.h"
#include "core/base/json_record.h"
#include "core/database/models/queries.h"
#include "core/database/sqlite.h"
#include "core/database/testing/fixture.h"
#include "core/text/fold.h"
#include "routes/patients/services.h"

namespace {

using namespace norvessa;

constexpr int kPatients = 100'000;

// One database for every case: filled once, read only afterwards.
database::testing::TestDatabase& Db() {
  static std::unique_ptr<database::testing::TestDatabase> db = [] {
    log::SetSink([](std::string_view) {});
    auto made = database::testing::TestDatabase::CreateEncrypted();
    if (!made) {
      fmt::print(stderr, "no test database: {}\n", made.error().message);
      std::exit(1);
    }
    auto& pool = (*made)->pool();
    auto tx = pool.BeginImmediate();
    if (!tx) std::exit(1);
    models::Queries q(*tx);
    static const char* kLast[] = {"Benali", "Zeroual", "Haddad", "Mansouri", "Saidi",
                                  "Bouzid", "Kaci",    "Amrani", "Cherif",   "Djebbar"};
    static const char* kFirst[] = {"Amina", "Karim", "Yacine", "Nadia", "Samir",
                                   "Lina",  "Omar",  "Sara",   "Walid", "Imane"};
    for (int i = 0; i < kPatients; ++i) {
      models::UpsertPatientParams p;
      p.Uuid = fmt::format("00000000-0000-7000-8000-{:012}", i);
      p.FirstName = kFirst[i % 10];
      p.LastName = fmt::format("{}{}", kLast[(i / 10) % 10], i / 100);
      p.PhoneNumber = fmt::format("0550{:06}", i);
      p.NationalID = fmt::format("N{:09}", i);
      p.IsActive = 1;
      if (!q.UpsertPatient(p)) std::exit(1);
      // A few child rows, so the list's four counts have something to count.
      if (i % 5 == 0) {
        models::UpsertPatientAllergyParams a{fmt::format("00000000-0000-7000-9000-{:012}", i),
                                             p.Uuid,
                                             "Penicillin",
                                             "rash",
                                             i % 10 == 0 ? "severe" : "mild",
                                             std::nullopt,
                                             std::nullopt};
        if (!q.UpsertPatientAllergy(a)) std::exit(1);
      }
    }
    if (!tx->Commit()) std::exit(1);
    // Printed once the set-up is over, so a profiler can attach to the cases alone.
    fmt::print(stderr, "{} patients ready\n", kPatients);
    return std::move(*made);
  }();
  return *db;
}

void ListPage(benchmark::State& state, std::string search, std::int64_t page) {
  routes::patients::PatientService service(Db().pool());
  for (auto _ : state) {
    auto env = service.ListPatients({search, page, 20});
    if (!env.success) {
      state.SkipWithError(env.error.c_str());
      return;
    }
    benchmark::DoNotOptimize(env.data.patients.data());
  }
}

// The first page, everybody.
void BM_ListFirstPage(benchmark::State& state) { ListPage(state, "", 1); }
BENCHMARK(BM_ListFirstPage)->Unit(benchmark::kMillisecond);

// A page deep in the list: the offset has to walk the ordered rows.
void BM_ListDeepPage(benchmark::State& state) { ListPage(state, "", 2000); }
BENCHMARK(BM_ListDeepPage)->Unit(benchmark::kMillisecond);

// The last page: the whole ordered list is skipped.
void BM_ListLastPage(benchmark::State& state) { ListPage(state, "", kPatients / 20); }
BENCHMARK(BM_ListLastPage)->Unit(benchmark::kMillisecond);

// A name search (contains, over every live row), its second page.
void BM_ListNameSearch(benchmark::State& state) { ListPage(state, "Benali", 2); }
BENCHMARK(BM_ListNameSearch)->Unit(benchmark::kMillisecond);

// A phone search that matches one patient.
void BM_ListPhoneSearch(benchmark::State& state) { ListPage(state, "0550004321", 1); }
BENCHMARK(BM_ListPhoneSearch)->Unit(benchmark::kMillisecond);

// A search that matches nobody: the count and the page both read every row.
void BM_ListNoMatch(benchmark::State& state) { ListPage(state, "zzzz", 1); }
BENCHMARK(BM_ListNoMatch)->Unit(benchmark::kMillisecond);

// A word every patient's key holds, its page 2,000: the walk of the name order goes through
// 40,000 rows to reach it (target 50 ms).
void BM_BroadSearchDeepPage(benchmark::State& state) { ListPage(state, "0550", 2000); }
BENCHMARK(BM_BroadSearchDeepPage)->Unit(benchmark::kMillisecond);

// A search typed letter by letter, as the patients page sends it: one page with its count
// for each prefix of "Benali 0550", so every step of the typing is one iteration.
void BM_SearchTypedLetterByLetter(benchmark::State& state) {
  routes::patients::PatientService service(Db().pool());
  const std::string typed = "Benali 0550";
  for (auto _ : state) {
    for (std::size_t n = 1; n <= typed.size(); ++n) {
      auto env = service.ListPatients({typed.substr(0, n), 1, 20});
      if (!env.success) {
        state.SkipWithError(env.error.c_str());
        return;
      }
      benchmark::DoNotOptimize(env.data.patients.data());
    }
  }
}
BENCHMARK(BM_SearchTypedLetterByLetter)->Unit(benchmark::kMillisecond);

// The searches a large clinic types (target: under 50 ms each), without statistics (first
// argument 0, what a clinic's database has) and after ANALYZE (1); through the trigram index
// (last argument 0) and, for comparison, by the reading of every live row that served them
// before (1, the same two statements that still serve words too short for the index).
const char* const kSearches[] = {"benali", "benali karim", "0550 0043", "0550",
                                 "N000012345", "zzzz"};

void BM_Search(benchmark::State& state) {
  const bool statistics = state.range(0) != 0;
  const std::string search = kSearches[state.range(1)];
  const bool scan = state.range(2) != 0;
  bench::UseStatistics(Db().pool(), statistics);
  routes::patients::PatientService service(Db().pool());
  models::Queries q(Db().pool());
  const std::string words = Json(text::SearchWords(search)).dump();
  std::int64_t total = 0;
  for (auto _ : state) {
    if (scan) {
      auto counted = q.CountPatients(words);
      auto rows = q.ListPatients({words, 0, 20});
      if (!counted || !rows) {
        state.SkipWithError("scan failed");
        return;
      }
      total = *counted;
      benchmark::DoNotOptimize(rows->data());
    } else {
      auto env = service.ListPatients({search, 1, 20});
      if (!env.success) {
        state.SkipWithError(env.error.c_str());
        return;
      }
      total = env.data.pagination.total;
      benchmark::DoNotOptimize(env.data.patients.data());
    }
  }
  state.counters["total"] = static_cast<double>(total);
  state.SetLabel(fmt::format("\"{}\" {}, {} statistics, target 50 ms", search,
                             scan ? "every row read (before)" : "trigram index",
                             statistics ? "with" : "without"));
}
// Statistics vary slowest, so ANALYZE runs once between the two halves.
BENCHMARK(BM_Search)
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3, 4, 5}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly();

// A sort of every patient's row by columns no index holds, larger than the page cache, so
// that it spills: to temporary files (argument 0) or to memory (1, what the main pool uses).
// The counter is the process's peak resident size after the case, in MiB; the file case
// runs first, so the growth from one to the other is what memory storage costs.
void BM_SortEveryPatient(benchmark::State& state) {
  const bool memory = state.range(0) != 0;
  auto conn = Db().pool().Acquire();
  if (!conn) {
    state.SkipWithError("no connection");
    return;
  }
  sqlite3* db = conn->get();
  (void)database::ExecScript(db, memory ? "PRAGMA temp_store = MEMORY" : "PRAGMA temp_store = FILE");
  std::int64_t rows = 0;
  for (auto _ : state) {
    auto stmt = database::Stmt::Prepare(db, "SELECT * FROM patients ORDER BY notes, full_name, uuid");
    if (!stmt) {
      state.SkipWithError(stmt.error().message.c_str());
      return;
    }
    rows = 0;
    for (auto row = stmt->Step(); row && *row; row = stmt->Step()) ++rows;
  }
  (void)database::ExecScript(db, "PRAGMA temp_store = MEMORY");
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["peak_rss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.SetLabel(memory ? "temp_store=MEMORY" : "temp_store=FILE");
}
BENCHMARK(BM_SortEveryPatient)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
