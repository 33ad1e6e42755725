// Payment steps among 50,000 payments in a temporary database with the real schema: a new
// step saved (its write transaction, the share check and the status recompute included),
// and a step refunded.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <memory>

#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"
#include "routes/payments/services.h"

namespace {

using namespace norvessa;

constexpr int kPayments = 50'000;

std::string Uuid(int kind, int i) {
  return fmt::format("00000000-0000-7000-{}000-{:012}", kind, i);
}

// One database for every case, each payment with one step already collected.
database::testing::TestDatabase& Db() {
  static std::unique_ptr<database::testing::TestDatabase> db = [] {
    log::SetSink([](std::string_view) {});
    auto made = database::testing::TestDatabase::Create();
    if (!made) {
      fmt::print(stderr, "no test database: {}\n", made.error().message);
      std::exit(1);
    }
    auto& pool = (*made)->pool();
    auto tx = pool.BeginImmediate();
    if (!tx) std::exit(1);
    if (!models::Exec(*tx, "INSERT INTO practitioners (uuid, full_name) VALUES ('dr', 'Dr H')")) {
      std::exit(1);
    }
    models::Queries q(*tx);
    for (int i = 0; i < kPayments; ++i) {
      if (i % 4 == 0 &&
          !models::Exec(*tx, "INSERT INTO patients (uuid, first_name) VALUES (?, 'P')",
                        Uuid(1, i / 4))) {
        std::exit(1);
      }
      if (!models::Exec(*tx,
                        "INSERT INTO appointments (uuid, patient_uuid, practitioner_uuid) "
                        "VALUES (?, ?, 'dr')",
                        Uuid(2, i), Uuid(1, i / 4))) {
        std::exit(1);
      }
      models::CreatePaymentParams p;
      p.Uuid = Uuid(3, i);
      p.PaymentNumber = fmt::format("98202600{:05}", i);
      p.AppointmentUuid = Uuid(2, i);
      p.PatientUuid = Uuid(1, i / 4);
      p.PractitionerUuid = "dr";
      p.SubtotalAmount = p.TotalAmount = 1e9;
      p.PatientShareAmount = 1e9;
      p.Status = "partial";
      p.CreatedAt = "2026-03-05T09:00:00.000Z";
      if (!q.CreatePayment(p)) std::exit(1);
      if (!q.UpsertPaymentTransaction(
              {Uuid(4, i), p.Uuid, 100, "cash", "2026-03-05", std::nullopt})) {
        std::exit(1);
      }
    }
    if (!tx->Commit()) std::exit(1);
    return std::move(*made);
  }();
  return *db;
}

// A new step on a payment in the middle of the table.
void BM_UpsertStep(benchmark::State& state) {
  routes::payments::PaymentService service(Db().pool());
  routes::payments::UpsertPaymentTransactionRequest r;
  r.payment_uuid = Uuid(3, kPayments / 2);
  r.amount = 10;
  for (auto _ : state) {
    auto env = service.UpsertPaymentTransaction(r, "");
    if (!env.success) {
      state.SkipWithError(env.error.c_str());
      return;
    }
  }
}
BENCHMARK(BM_UpsertStep)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

// The refund of one step, a fresh payment's step each time.
void BM_RefundStep(benchmark::State& state) {
  routes::payments::PaymentService service(Db().pool());
  static int next = 0;
  for (auto _ : state) {
    if (next >= kPayments) {
      state.SkipWithError("out of steps to refund");
      return;
    }
    auto env = service.RefundPaymentTransaction(Uuid(4, next++), "");
    if (!env.success) {
      state.SkipWithError(env.error.c_str());
      return;
    }
  }
}
BENCHMARK(BM_RefundStep)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace
