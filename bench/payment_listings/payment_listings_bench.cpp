// The billing screens' reads over 50,000 payments of 10,000 patients with 100,000 rows
// (steps, and a reversal now and then) spread over a year, in a temporary database with the
// real schema: the first page of the payment list, without a search, with a name shared by
// one patient in a hundred and with one patient's phone number; and the revenue summary of
// the last day.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "bench/common/busy_clinic.h"
#include "bench/common/statistics.h"
#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"
#include "routes/payments/services.h"

namespace {

using namespace norvessa;

constexpr int kPatients = 10'000;
constexpr int kPayments = 50'000;
constexpr int kRowsPerPayment = 2;
constexpr int kDays = 365;
constexpr const char* kLastDay = "2026-03-31";
const char* const kMethods[] = {"cash", "card", "cheque", "virement", "tiers_payant"};

using bench::DayBefore;
using bench::Must;
using bench::Uuid;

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
    bench::InsertBusyClinicPatients(*tx, kPatients);
    models::Queries q(*tx);
    for (int i = 0; i < kPayments; ++i) {
      const int back = kDays - 1 - i * kDays / kPayments;  // oldest first
      const std::string day = DayBefore(back);
      Must(models::Exec(*tx,
                        "INSERT INTO appointments (uuid, patient_uuid, practitioner_uuid) "
                        "VALUES (?, ?, 'dr')",
                        Uuid(2, i), Uuid(1, i % kPatients)));
      models::CreatePaymentParams p;
      p.Uuid = Uuid(3, i);
      p.PaymentNumber = fmt::format("98202600{:05}", i);
      p.AppointmentUuid = Uuid(2, i);
      p.PatientUuid = Uuid(1, i % kPatients);
      p.PractitionerUuid = "dr";
      p.SubtotalAmount = p.TotalAmount = p.PatientShareAmount = 3000;
      p.Status = i % 50 == 0 ? "cancelled" : "partial";
      p.CreatedAt = fmt::format("{}T{:02}:{:02}:00.000Z", day, 8 + i % 10, i % 60);
      if (!q.CreatePayment(p)) std::exit(1);
      for (int r = 0; r < kRowsPerPayment; ++r) {
        const bool reversal = r == 1 && i % 20 == 0;
        if (!q.CreateTransactionReversal(
                {Uuid(4 + r, i), p.Uuid, reversal ? -1000.0 : 1000.0 + r * 0.1,
                 kMethods[(i + r) % 5], day, std::nullopt,
                 reversal ? std::optional<std::string>(Uuid(4, i)) : std::nullopt})) {
          std::exit(1);
        }
      }
    }
    if (!tx->Commit()) std::exit(1);
    return std::move(*made);
  }();
  return *db;
}

void List(benchmark::State& state, std::string search) {
  bench::UseStatistics(state, Db().pool(), 100);
  routes::payments::PaymentService service(Db().pool());
  routes::payments::ListPaymentsRequest request;
  request.search = std::move(search);
  for (auto _ : state) {
    auto env = service.ListPayments(request);
    if (!env.success || env.data.payments.empty()) {
      state.SkipWithError(env.success ? "nothing listed" : env.error.c_str());
      return;
    }
    benchmark::DoNotOptimize(env);
  }
}

void BM_ListFirstPage(benchmark::State& state) { List(state, ""); }
void BM_ListSearchByName(benchmark::State& state) { List(state, "Benali"); }
// One patient's number: the whole table is searched and five payments found.
void BM_ListSearchByPhone(benchmark::State& state) {
  List(state, fmt::format("05{:08}", 4321 * 7919 % 100'000'000));
}

void BM_RevenueSummary(benchmark::State& state) {
  bench::UseStatistics(state, Db().pool(), 50);
  routes::payments::PaymentService service(Db().pool());
  for (auto _ : state) {
    auto env = service.GetRevenueSummary(kLastDay);
    if (!env.success || env.data.month_to_date.payment_count == 0) {
      state.SkipWithError(env.success ? "empty month" : env.error.c_str());
      return;
    }
    benchmark::DoNotOptimize(env);
  }
}

BENCHMARK(BM_ListFirstPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_ListSearchByName)->Arg(0)->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_ListSearchByPhone)->Arg(0)->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_RevenueSummary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace
