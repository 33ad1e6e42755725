// The three reports over a busy clinic's year: 12,000 visits and payments of 10,000
// patients, 30,000 payment lines and visit services, 20,000 steps, in a temporary database
// with the real schema. Each report covers the whole year.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "bench/common/busy_clinic.h"
#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/models/query.h"
#include "core/database/testing/fixture.h"
#include "core/helpers/timestamps.h"
#include "routes/reports/services.h"

namespace {

using namespace norvessa;

constexpr int kPatients = 10'000;
constexpr int kVisits = 12'000;
constexpr int kDays = 365;
constexpr const char* kFrom = "2025-04-01";
constexpr const char* kTo = "2026-03-31";
const char* const kMethods[] = {"cash", "card", "cheque", "virement", "tiers_payant"};
const char* const kCategories[] = {"visite", "analyse", "acte", "imagerie", "autre"};
const char* const kStatuses[] = {"scheduled", "arrived", "in_consultation",
                                 "done",      "no_show", "cancelled"};

using bench::DayBefore;
using bench::Must;
using bench::Uuid;

// The clinic as the program keeps it, without statistics (it never runs ANALYZE), or with
// them, each filled once.
std::unique_ptr<database::testing::TestDatabase> Fill(bool statistics) {
  ::setenv("TZ", "Africa/Algiers", 1);
  ::tzset();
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
  Must(models::Exec(*tx, "INSERT INTO practitioners (uuid, full_name) VALUES ('dr2', 'Dr K')"));
  Must(models::Exec(*tx,
                    "UPDATE patients SET date_of_birth = printf('%04d-%02d-%02d', "
                    "1940 + id % 80, 1 + id % 12, 1 + id % 28), sex = CASE id % 3 "
                    "WHEN 0 THEN 'M' WHEN 1 THEN 'F' END"));
  int steps = 0;
  for (int i = 0; i < kVisits; ++i) {
    const int back = kDays - 1 - i * kDays / kVisits;  // oldest first
    const std::string day = DayBefore(back);
    const std::string at = fmt::format("{}T{:02}:{:02}:00.000Z", day, 7 + i % 10, i % 60);
    const char* practitioner = i % 3 == 0 ? "dr2" : "dr";
    Must(models::Exec(*tx,
                      "INSERT INTO appointments (uuid, patient_uuid, practitioner_uuid, "
                      "scheduled_at, status, created_at) VALUES (?, ?, ?, ?, ?, ?)",
                      Uuid(2, i), Uuid(1, i % kPatients), practitioner,
                      i % 10 == 0 ? std::optional<std::string>() : std::optional(at),
                      kStatuses[i % 6], at));
    const int lines = 2 + (i % 2) + (i % 4 == 0 ? 1 : 0) - (i % 8 == 0 ? 1 : 0);  // 2.5 average
    double total = 0;
    for (int l = 0; l < lines; ++l) {
      const double price = 1000 + 250 * l + (i % 7) * 0.5;
      total += price;
      const std::string label = fmt::format("Service {}", (i + l * 7) % 40);
      Must(models::Exec(*tx,
                        "INSERT INTO visit_services (uuid, appointment_uuid, name, category, "
                        "unit_price) VALUES (?, ?, ?, ?, ?)",
                        fmt::format("vs-{}-{}", i, l), Uuid(2, i), label, kCategories[(i + l) % 5],
                        price));
    }
    // Two steps for five visits in six, none for the sixth; one in twenty-five refunded.
    const int step_count = i % 6 == 5 ? 0 : 2;
    const double paid = step_count == 0 ? 0 : total;
    const std::string status = i % 50 == 0 ? "cancelled" : step_count ? "paid" : "pending";
    Must(models::Exec(*tx,
                      "INSERT INTO payments (uuid, payment_number, appointment_uuid, "
                      "patient_uuid, practitioner_uuid, subtotal_amount, total_amount, "
                      "patient_share_amount, amount_paid, status, created_at) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                      Uuid(3, i), fmt::format("9202600{:05}", i), Uuid(2, i),
                      Uuid(1, i % kPatients), practitioner, total, total, total, paid, status, at));
    // The bill's lines follow the bill, which their foreign key names.
    for (int l = 0; l < lines; ++l) {
      const double price = 1000 + 250 * l + (i % 7) * 0.5;
      Must(models::Exec(*tx,
                        "INSERT INTO payment_line_items (uuid, payment_uuid, label, category, "
                        "unit_price, quantity, line_total) VALUES (?, ?, ?, ?, ?, 1, ?)",
                        fmt::format("li-{}-{}", i, l), Uuid(3, i),
                        fmt::format("Service {}", (i + l * 7) % 40), kCategories[(i + l) % 5],
                        price, price));
    }
    for (int s = 0; s < step_count; ++s) {
      const bool reversal = s == 1 && i % 25 == 0;
      Must(models::Exec(*tx,
                        "INSERT INTO payment_transactions (uuid, payment_uuid, amount, "
                        "payment_method, payment_date, reverses_transaction_uuid, created_at) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?)",
                        Uuid(4 + s, i), Uuid(3, i), reversal ? -total / 2 : total / 2,
                        kMethods[(i + s) % 5], day,
                        reversal ? std::optional<std::string>(Uuid(4, i)) : std::nullopt, at));
      ++steps;
    }
  }
  if (!tx->Commit()) std::exit(1);
  if (statistics) Must(models::Exec(pool, "ANALYZE"));
  fmt::print(stderr, "{} visits, {} steps\n", kVisits, steps);
  return std::move(*made);
}

database::testing::TestDatabase& Db(bool statistics) {
  static std::unique_ptr<database::testing::TestDatabase> plain = Fill(false);
  static std::unique_ptr<database::testing::TestDatabase> analyzed = Fill(true);
  return statistics ? *analyzed : *plain;
}

const char* StatisticsLabel(bool statistics) {
  return statistics ? "with statistics" : "without statistics";
}

std::shared_ptr<const Clock> LastDay() {
  auto now = helpers::ParseISOTimestamp("2026-03-31T15:00:00.000Z");
  if (!now) std::exit(1);
  return std::make_shared<FakeClock>(std::chrono::time_point_cast<TimePoint::duration>(*now));
}

void BM_RevenueReport(benchmark::State& state) {
  const bool statistics = state.range(0) != 0;
  routes::reports::ReportService service(Db(statistics).pool(), LastDay());
  for (auto _ : state) {
    auto env = service.GetRevenueReport({kFrom, kTo});
    if (!env.success || env.data.payment_count == 0 || env.data.by_service.empty()) {
      state.SkipWithError(env.success ? "nothing collected" : env.error.c_str());
      return;
    }
    benchmark::DoNotOptimize(env);
  }
  state.SetLabel(fmt::format("{}, target 500 ms", StatisticsLabel(statistics)));
}

// Each statement of the revenue report alone, to tell where its time goes (the report's
// range in the benchmark's zone, Africa/Algiers: local midnights at 23:00 UTC).
void BM_RevenueStatements(benchmark::State& state) {
  const bool statistics = state.range(1) != 0;
  models::Queries q(Db(statistics).pool());
  const models::ReportDayRangeParams days{kFrom, kTo};
  const models::ReportRangeParams range{kFrom, kTo, "2025-03-31T23:00:00.000Z",
                                        "2026-03-31T23:00:00.000Z"};
  const char* const kNames[] = {
      "GetPaymentTotals",    "GetBillingTotalsForRange",  "GetRefundTotalsForRange",
      "GetOutstandingAging", "GetPaymentMethodBreakdown", "GetRevenueByCategory",
      "GetRevenueByDay",     "GetRevenueActivityByDay",   "GetRevenueByPractitioner",
      "GetRevenueByService", "ListRevenueTransactions"};
  bool ok = true;
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0:
        ok = q.GetPaymentTotals({kFrom, kTo}).has_value();
        break;
      case 1:
        ok = q.GetBillingTotalsForRange({range.Start, range.End}).has_value();
        break;
      case 2:
        ok = q.GetRefundTotalsForRange(days).has_value();
        break;
      case 3:
        ok =
            q.GetOutstandingAging({range.Start, range.End, "2026-03-31T15:00:00.000Z"}).has_value();
        break;
      case 4:
        ok = q.GetPaymentMethodBreakdown(days).has_value();
        break;
      case 5:
        ok = q.GetRevenueByCategory(days).has_value();
        break;
      case 6:
        ok = q.GetRevenueByDay(days).has_value();
        break;
      case 7:
        ok = q.GetRevenueActivityByDay(range).has_value();
        break;
      case 8:
        ok = q.GetRevenueByPractitioner(range).has_value();
        break;
      case 9:
        ok = q.GetRevenueByService(range).has_value();
        break;
      default:
        ok = q.ListRevenueTransactions(days).has_value();
        break;
    }
    if (!ok) {
      state.SkipWithError("statement failed");
      return;
    }
  }
  state.SetLabel(fmt::format("{} {}", kNames[state.range(0)], StatisticsLabel(statistics)));
}
BENCHMARK(BM_RevenueStatements)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 10, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond);

void BM_AppointmentAnalytics(benchmark::State& state) {
  routes::reports::ReportService service(Db(true).pool(), LastDay());
  for (auto _ : state) {
    auto env = service.GetAppointmentAnalytics({kFrom, kTo});
    if (!env.success || env.data.total == 0) {
      state.SkipWithError(env.success ? "no visits" : env.error.c_str());
      return;
    }
    benchmark::DoNotOptimize(env);
  }
}

void BM_PatientStatistics(benchmark::State& state) {
  routes::reports::ReportService service(Db(true).pool(), LastDay());
  for (auto _ : state) {
    auto env = service.GetPatientStatistics({kFrom, kTo});
    if (!env.success || env.data.total == 0) {
      state.SkipWithError(env.success ? "no patients" : env.error.c_str());
      return;
    }
    benchmark::DoNotOptimize(env);
  }
}

BENCHMARK(BM_RevenueReport)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_AppointmentAnalytics)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_PatientStatistics)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

}  // namespace
