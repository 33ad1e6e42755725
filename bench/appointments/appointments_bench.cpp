// The day board of a 60-visit day among 100,000 appointments, in a temporary database with
// the real schema: the day's list with its joined figures and the day's counts.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <memory>

#include "bench/common/busy_clinic.h"
#include "bench/common/statistics.h"
#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"
#include "routes/appointments/services.h"

namespace {

using namespace norvessa;

constexpr int kAppointments = 100'000;
constexpr int kPerDay = 60;
constexpr int kDays = kAppointments / kPerDay;  // 1666 days, about four and a half years
constexpr int kBoardDay = kDays / 2;
constexpr int kImportedConsultations = 50'000;

using bench::Uuid;

using bench::Must;

// The UTC day `d` days after 1 January 2023 (the benchmark runs with TZ=UTC).
std::string Day(int d) {
  const auto day = std::chrono::sys_days{std::chrono::year{2023} / 1 / 1} + std::chrono::days{d};
  const std::chrono::year_month_day ymd{day};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
}

database::testing::TestDatabase& Db() {
  static std::unique_ptr<database::testing::TestDatabase> db = [] {
    ::setenv("TZ", "UTC", 1);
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
    Must(models::Exec(*tx, "INSERT INTO practitioners (uuid, full_name) VALUES ('dr', 'Dr H')"));
    for (int i = 0; i < kAppointments / 3; ++i) {
      Must(models::Exec(*tx,
                        "INSERT INTO patients (uuid, first_name, last_name) VALUES (?, 'P', 'Q')",
                        Uuid(1, i)));
    }
    for (int i = 0; i < kAppointments; ++i) {
      const int day = i / kPerDay;
      const int slot = i % kPerDay;
      const std::string date = Day(day);
      // Two visits in ten are walk-ins, created during the day; the others are booked.
      const bool walk_in = slot % 5 == 0;
      const std::string at =
          fmt::format("{}T{:02}:{:02}:00.000Z", date, 8 + slot / 6, (slot % 6) * 10);
      Must(models::Exec(
          *tx,
          "INSERT INTO appointments (uuid, patient_uuid, practitioner_uuid, "
          "scheduled_at, status, created_at, updated_at) VALUES (?, ?, 'dr', ?, ?, ?, ?)",
          Uuid(2, i), Uuid(1, i % (kAppointments / 3)),
          walk_in ? std::optional<std::string>() : std::optional<std::string>(at),
          slot % 3 == 0 ? "done" : "scheduled",
          walk_in ? at : fmt::format("{}T07:00:00.000Z", Day(day > 7 ? day - 7 : 0)), at));
      Must(models::Exec(*tx,
                        "INSERT INTO visit_services (uuid, appointment_uuid, name, category, "
                        "unit_price) VALUES (?, ?, 'Visite', 'visite', 1500)",
                        Uuid(3, i), Uuid(2, i)));
    }
    // Consultations brought in by the spreadsheet import belong to no appointment: with
    // statistics, the index on their appointment then looks useless to the planner.
    for (int i = 0; i < kImportedConsultations; ++i) {
      Must(models::Exec(*tx,
                        "INSERT INTO consultations (uuid, patient_uuid, practitioner_uuid, "
                        "consultation_date) VALUES (?, ?, 'dr', ?)",
                        Uuid(4, i), Uuid(1, i % (kAppointments / 3)), Day(i % kDays)));
    }
    Must(tx->Commit());
    return std::move(*made);
  }();
  return *db;
}

void BM_DayBoardOf60VisitsAmong100k(benchmark::State& state) {
  bench::UseStatistics(state, Db().pool(), 10);
  routes::appointments::AppointmentService service(Db().pool());
  const std::string day = Day(kBoardDay);
  for (auto _ : state) {
    auto board = service.GetDayBoard(day);
    if (!board.success || board.data.stats.total != kPerDay) {
      state.SkipWithError(("unexpected board: " + board.error).c_str());
      return;
    }
    benchmark::DoNotOptimize(board);
  }
}
BENCHMARK(BM_DayBoardOf60VisitsAmong100k)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

}  // namespace
