// What the clinic server does for one imported patient row, as the import page sends it:
// the duplicate check of the row, then the creation of the patient in its own committed
// transaction, on the storage the program uses (encrypted, the main pool's pragmas) over a
// clinic that already has 10,000 patients. One thread is the page sending one row after
// another; four are the page's four requests in flight, the writes taking turns on the
// database's one write lock. What the relay and HTTPS add to each request is not here.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"
#include "routes/patients/controllers.h"
#include "routes/patients/services.h"

namespace {

using namespace norvessa;

constexpr int kPatients = 10'000;

std::unique_ptr<database::testing::TestDatabase> MakeClinic() {
  log::SetSink([](std::string_view) {});
  auto made = database::testing::TestDatabase::CreateEncrypted();
  if (!made) {
    fmt::print(stderr, "no test database: {}\n", made.error().message);
    std::exit(1);
  }
  auto tx = (*made)->pool().BeginImmediate();
  if (!tx) std::exit(1);
  models::Queries q(*tx);
  for (int i = 0; i < kPatients; ++i) {
    models::UpsertPatientParams p;
    p.Uuid = fmt::format("00000000-0000-7000-8000-{:012}", i);
    p.FirstName = fmt::format("Karim{}", i % 97);
    p.LastName = fmt::format("Benali{}", i / 10);
    p.DateOfBirth = fmt::format("19{:02}-0{}-1{}", 40 + i % 60, 1 + i % 9, i % 10);
    p.PhoneNumber = fmt::format("0550{:06}", i);
    p.IsActive = 1;
    if (!q.UpsertPatient(p)) std::exit(1);
  }
  if (!tx->Commit()) std::exit(1);
  return std::move(*made);
}

database::testing::TestDatabase& Db() {
  static std::unique_ptr<database::testing::TestDatabase> db = MakeClinic();
  return *db;
}

std::atomic<int> next_row{0};

// The next imported row, as its duplicate check and as its creation.
std::pair<routes::patients::CheckDuplicatePatientsRequest, routes::patients::UpsertPatientRequest>
NextRow() {
  const int row = next_row++;
  routes::patients::CheckDuplicatePatientsRequest check;
  check.first_name = "Amina";
  check.last_name = fmt::format("Imported{}", row);
  check.date_of_birth = "1985-04-12";
  check.phone_number = fmt::format("0661{:06}", row);
  routes::patients::UpsertPatientRequest patient;
  patient.first_name = check.first_name;
  patient.last_name = check.last_name;
  patient.date_of_birth = check.date_of_birth;
  patient.phone_number = check.phone_number;
  patient.notes = "Allergies: Pénicilline";
  return {std::move(check), std::move(patient)};
}

// Argument 0: the row's duplicate check and its creation; 1: the duplicate check alone; 2:
// the creation alone.
void BM_ImportPatientRow(benchmark::State& state) {
  const bool check_it = state.range(0) != 2;
  const bool create_it = state.range(0) != 1;
  routes::patients::PatientService service(Db().pool());
  for (auto _ : state) {
    auto [check, patient] = NextRow();
    if (check_it) {
      auto found = service.CheckDuplicatePatients(check);
      if (!found.success) {
        state.SkipWithError(found.error.c_str());
        return;
      }
    }
    if (create_it) {
      auto made = service.CreateOrUpdatePatient(patient, "importer");
      if (!made.success) {
        state.SkipWithError(made.error.c_str());
        return;
      }
    }
  }
  const char* const kWhat[] = {"check and creation", "duplicate check", "creation"};
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(fmt::format("{}, {} request(s) in flight", kWhat[state.range(0)],
                             state.threads()));
}
// What the import page sends now: the duplicate checks and the new patients of 50 rows in one
// request each, the patients committed together. Argument 0: checks and creation; 1: the
// checks alone; 2: the creation alone. Times are per request of 50; items_per_second counts rows.
void BM_ImportPatientBatch(benchmark::State& state) {
  constexpr int kRows = 50;
  const bool check_it = state.range(0) != 2;
  const bool create_it = state.range(0) != 1;
  routes::patients::PatientService service(Db().pool());
  routes::patients::PatientController controller(service);
  for (auto _ : state) {
    routes::patients::CheckDuplicatePatientsBatchRequest checks;
    routes::patients::CreatePatientsRequest patients;
    for (int i = 0; i < kRows; ++i) {
      auto [check, patient] = NextRow();
      checks.patients.push_back(std::move(check));
      patients.patients.push_back(std::move(patient));
    }
    if (check_it && !controller.CheckDuplicatePatientsBatch(checks).success) {
      state.SkipWithError("the duplicate checks failed");
      return;
    }
    if (create_it) {
      auto made = controller.CreatePatients(std::move(patients), "importer");
      for (const auto& row : made.data) {
        if (!row.success) {
          state.SkipWithError(row.error.c_str());
          return;
        }
      }
    }
  }
  const char* const kWhat[] = {"checks and creation", "duplicate checks", "creation"};
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetLabel(fmt::format("{}, {} rows a request, target 60 s for 10,000 rows",
                             kWhat[state.range(0)], kRows));
}
// An import of 10,000 new patients as the page runs it, on a fresh clinic of 10,000 each
// time whose last names the imported rows share: the duplicate checks of every row first,
// 100 a request, then the patients, 50 a request. One iteration is the whole import; what
// the relay and HTTPS add is not in it.
void BM_ImportTenThousandPatients(benchmark::State& state) {
  constexpr int kRows = 10'000, kChecksPerRequest = 100, kPatientsPerRequest = 50;
  for (auto _ : state) {
    state.PauseTiming();
    auto clinic = MakeClinic();
    std::vector<routes::patients::CheckDuplicatePatientsRequest> checks;
    std::vector<routes::patients::UpsertPatientRequest> patients;
    for (int i = 0; i < kRows; ++i) {
      auto [check, patient] = NextRow();
      // A last name the clinic holds already (Benali12 is also in Benali120..129), so each
      // check reads and compares the candidates a common name brings.
      check.last_name = patient.last_name = fmt::format("Benali{}", i % (kPatients / 10));
      checks.push_back(std::move(check));
      patients.push_back(std::move(patient));
    }
    routes::patients::PatientService service(clinic->pool());
    routes::patients::PatientController controller(service);
    state.ResumeTiming();
    for (int i = 0; i < kRows; i += kChecksPerRequest) {
      routes::patients::CheckDuplicatePatientsBatchRequest request;
      request.patients.assign(checks.begin() + i, checks.begin() + i + kChecksPerRequest);
      if (!controller.CheckDuplicatePatientsBatch(request).success) {
        state.SkipWithError("the duplicate checks failed");
        return;
      }
    }
    for (int i = 0; i < kRows; i += kPatientsPerRequest) {
      routes::patients::CreatePatientsRequest request;
      request.patients.assign(patients.begin() + i, patients.begin() + i + kPatientsPerRequest);
      auto made = controller.CreatePatients(std::move(request), "importer");
      if (!made.success || made.data.size() != kPatientsPerRequest) {
        state.SkipWithError("the creation request failed");
        return;
      }
      for (const auto& row : made.data) {
        if (!row.success) {
          state.SkipWithError(row.error.c_str());
          return;
        }
      }
    }
    state.PauseTiming();
    auto count = models::Queries(clinic->pool()).CountPatients("[]");
    if (!count || *count != kPatients + kRows) {
      state.SkipWithError("the clinic does not hold every imported patient");
      return;
    }
    clinic.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetLabel("10,000 rows, target 60 s");
}
BENCHMARK(BM_ImportTenThousandPatients)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

BENCHMARK(BM_ImportPatientBatch)
    ->DenseRange(0, 2)
    ->UseRealTime()
    ->MinTime(5)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ImportPatientRow)
    ->DenseRange(0, 2)
    ->Threads(1)
    ->Threads(4)
    ->UseRealTime()
    ->MinTime(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
