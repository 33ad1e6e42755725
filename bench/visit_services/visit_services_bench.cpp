// Adding a line to a 30-line visit among 50,000 payments, in a temporary database with the
// real schema: the line insert, the bill rebuild and the status recompute, in one write
// transaction.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <memory>

#include "bench/common/busy_clinic.h"
#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"
#include "routes/visit_services/services.h"

namespace {

using namespace norvessa;

// The first 1,000 visits hold 30 lines and the other 49,000 hold 2, which makes 30,000 + 98,000 =
// 128,000 visit lines and as many bill lines.
constexpr int kPayments = 50'000;
constexpr int kLinesPerVisit = 30;
constexpr int kAdditionsPerRun = 200;
constexpr int kRuns = 5;
// The visits added to, one per addition; every other visit carries two lines.
constexpr int kTargets = kAdditionsPerRun * kRuns;

using bench::Uuid;

using bench::Must;

// Built on the first call and shared by the later repetitions through the static; a failure while
// seeding ends the process.
database::testing::TestDatabase& Db() {
  static std::unique_ptr<database::testing::TestDatabase> db = [] {
    log::SetSink([](std::string_view) {});
    auto made = database::testing::TestDatabase::Create();
    if (!made) {
      fmt::print(stderr, "no test database: {}\n", made.error().message);
      std::exit(1);
    }
    auto& pool = (*made)->pool();
    // The whole seed is one write transaction with a single commit at the end, not a commit for
    // each insert.
    auto tx = pool.BeginImmediate();
    if (!tx) std::exit(1);
    Must(models::Exec(*tx, "INSERT INTO practitioners (uuid, full_name) VALUES ('dr', 'Dr H')"));
    models::Queries q(*tx);
    int line = 0;
    for (int i = 0; i < kPayments; ++i) {
      // Four visits in a row share a patient: i = 0 to 3 use patient 0 and i = 4 starts patient 1,
      // 12,500 in all. The patient is inserted before the first visit that names it.
      if (i % 4 == 0) {
        Must(models::Exec(*tx, "INSERT INTO patients (uuid, first_name) VALUES (?, 'P')",
                          Uuid(1, i / 4)));
      }
      Must(models::Exec(*tx,
                        "INSERT INTO appointments (uuid, patient_uuid, practitioner_uuid, status) "
                        "VALUES (?, ?, 'dr', 'arrived')",
                        Uuid(2, i), Uuid(1, i / 4)));
      const int lines = i < kTargets ? kLinesPerVisit : 2;
      models::CreatePaymentParams p;
      p.Uuid = Uuid(3, i);
      p.PaymentNumber = fmt::format("98202600{:05}", i);
      p.AppointmentUuid = Uuid(2, i);
      p.PatientUuid = Uuid(1, i / 4);
      p.PractitionerUuid = "dr";
      // Equals the sum of the lines inserted below at 100 each: 3,000 for a 30-line visit, 200 for
      // the others.
      p.SubtotalAmount = p.TotalAmount = p.PatientShareAmount = 100.0 * lines;
      p.Status = "pending";
      p.CreatedAt = "2026-03-05T09:00:00.000Z";
      if (!q.CreatePayment(p)) std::exit(1);
      // `line` runs on across visits, so each line gets its own number over the whole table.
      for (int k = 0; k < lines; ++k, ++line) {
        Must(models::Exec(*tx,
                          "INSERT INTO visit_services (uuid, appointment_uuid, name, category, "
                          "unit_price, custom_label) VALUES (?, ?, 'Soin', 'autre', 100, 'Soin')",
                          Uuid(4, line), Uuid(2, i)));
        Must(models::Exec(*tx,
                          "INSERT INTO payment_line_items (uuid, payment_uuid, visit_service_uuid, "
                          "label, category, unit_price, quantity, line_total, covered_by) "
                          "VALUES (?, ?, ?, 'Soin', 'autre', 100, 1, 100, 'patient')",
                          Uuid(5, line), p.Uuid, Uuid(4, line)));
      }
    }
    Must(tx->Commit());
    return std::move(*made);
  }();
  return *db;
}

// The service and the seeding behind the first Db() call come before the loop, where the library's
// timer is not yet running. `next` is static so that each repetition goes on to unused visits,
// which still have exactly 30 lines.
void BM_AddLineToA30LineVisit(benchmark::State& state) {
  routes::visit_services::VisitServiceService service(Db().pool());
  static int next = 0;
  routes::visit_services::UpsertVisitServiceRequest r;
  r.custom_label = "Pansement";
  r.unit_price = 250;
  for (auto _ : state) {
    if (next >= kTargets) {
      state.SkipWithError("out of 30-line visits");
      return;
    }
    r.appointment_uuid = Uuid(2, next++);
    auto env = service.UpsertVisitService(r, "");
    if (!env.success) {
      state.SkipWithError(env.error.c_str());
      return;
    }
  }
}
// With a fixed iteration count the library makes no trial runs to find one: 5 repetitions of 200
// use up exactly the 1,000 targets.
BENCHMARK(BM_AddLineToA30LineVisit)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kAdditionsPerRun)
    ->Repetitions(kRuns)
    ->ReportAggregatesOnly();

}  // namespace
