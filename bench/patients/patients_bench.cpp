// The patient list over 100,000 patients in a temporary database with the real schema, on
// the storage the program uses (encrypted, the main pool's pragmas): one page with its
// count, as the patients page asks for it, with and without a search.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <memory>

#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"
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

}  // namespace
