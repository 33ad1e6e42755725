// One pass of the notification scanner over a clinic of 10,000 patients, 100,000
// appointments and 50,000 consultations (plus 20,000 settled payments and 10,000 laboratory
// items), on the encrypted storage the program uses: the first pass, which raises every
// overdue trigger, and a later pass, which finds them all raised already.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/busy_clinic.h"
#include "core/base/clock.h"
#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"
#include "core/helpers/timestamps.h"
#include "routes/notifications/scanner.h"

namespace {

using namespace norvessa;

constexpr int kPatients = 10'000;
constexpr int kAppointments = 100'000;
constexpr int kConsultations = 50'000;
constexpr int kPayments = 20'000;
constexpr int kLabItems = 10'000;

using bench::Uuid;

// The day `n` days before 2026-03-05, the benchmark's "today".
std::string Day(int n) {
  const std::chrono::sys_days today = std::chrono::year_month_day{
      std::chrono::year{2026}, std::chrono::month{3}, std::chrono::day{5}};
  const std::chrono::year_month_day d{today - std::chrono::days{n}};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(d.year()),
                     static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
}

template <class R>
void Must(const R& result, const char* what) {
  if (!result) {
    fmt::print(stderr, "{}: {}\n", what, result.error().message);
    std::exit(1);
  }
}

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
    Must(models::Exec(*tx, "INSERT INTO practitioners (uuid, full_name) VALUES ('dr', 'Dr H')"),
         "practitioner");
    for (int i = 0; i < kPatients; ++i) {
      Must(models::Exec(*tx,
                        "INSERT INTO patients (uuid, first_name, last_name, phone_number) "
                        "VALUES (?, 'Amina', ?, '0550000000')",
                        Uuid(1, i), fmt::format("Patient {}", i)),
           "patient");
    }
    // Ten visits per patient over the past year: most done, one in twenty still
    // "scheduled" in the past (missed), one in twenty booked ahead.
    for (int i = 0; i < kAppointments; ++i) {
      const int patient = i % kPatients;
      const int slot = i / kPatients;  // 0..9
      std::string status = "done";
      std::string day = Day(30 + slot * 30 + patient % 30);
      if (i % 20 == 7) status = "scheduled";
      if (i % 20 == 13) {
        status = "scheduled";
        day = Day(-(1 + patient % 60));
      }
      Must(models::Exec(*tx,
                        "INSERT INTO appointments (uuid, patient_uuid, practitioner_uuid, "
                        "scheduled_at, status) VALUES (?, ?, 'dr', ?, ?)",
                        Uuid(2, i), Uuid(1, patient), day + "T09:00:00.000Z", status),
           "appointment");
    }
    // Five consultations per patient; three in ten of the latest ask for a follow-up.
    for (int i = 0; i < kConsultations; ++i) {
      const int patient = i % kPatients;
      const int slot = i / kPatients;  // 0..4, 4 the latest
      const std::string date = Day(40 + (4 - slot) * 60 + patient % 20);
      std::optional<std::string> follow_up;
      if (patient % 10 < 3) follow_up = Day(10 + patient % 20);
      Must(models::Exec(*tx,
                        "INSERT INTO consultations (uuid, patient_uuid, practitioner_uuid, "
                        "consultation_date, follow_up_date) VALUES (?, ?, 'dr', ?, ?)",
                        Uuid(3, i), Uuid(1, patient), date, follow_up),
           "consultation");
    }
    // Settled bills with their steps: the stale-status query reads them all, finds none.
    for (int i = 0; i < kPayments; ++i) {
      const std::string uuid = Uuid(4, i);
      Must(models::Exec(*tx,
                        "INSERT INTO payments (uuid, payment_number, appointment_uuid, "
                        "patient_uuid, practitioner_uuid, patient_share_amount, total_amount, "
                        "amount_paid, status) VALUES (?, ?, ?, ?, 'dr', 2500, 2500, 2500, 'paid')",
                        uuid, fmt::format("98202600{:05}", i), Uuid(2, i), Uuid(1, i % kPatients)),
           "payment");
      Must(models::Exec(*tx,
                        "INSERT INTO payment_transactions (uuid, payment_uuid, amount, "
                        "payment_date) VALUES (?, ?, 2500, '2026-01-05')",
                        Uuid(5, i), uuid),
           "transaction");
    }
    // Laboratory requests of two items; one request in four still waits for its results.
    for (int i = 0; i < kLabItems / 2; ++i) {
      Must(models::Exec(*tx,
                        "INSERT INTO lab_requests (uuid, request_number, patient_uuid, "
                        "practitioner_uuid, requested_at) VALUES (?, ?, ?, 'dr', ?)",
                        Uuid(6, i), Uuid(6, i), Uuid(1, i % kPatients),
                        Day(6 + i % 200) + "T10:00:00.000Z"),
           "lab request");
      for (int k = 0; k < 2; ++k) {
        std::optional<std::string> result;
        if (i % 4 != 0) result = "normal";
        Must(models::Exec(*tx,
                          "INSERT INTO lab_request_items (uuid, lab_request_uuid, name, "
                          "category, result_text) VALUES (?, ?, 'NFS', 'biology', ?)",
                          Uuid(7, i * 2 + k), Uuid(6, i), result),
             "lab item");
      }
    }
    Must(tx->Commit(), "commit");
    return std::move(*made);
  }();
  return *db;
}

class ServerStation final : public storage::SecretReader {
 public:
  Result<std::string> GetSecret(std::string_view) override { return std::string("server"); }
};

class CountingHub final : public broadcast::Broadcaster {
 public:
  void Broadcast(const broadcast::Event&) override {}
  void BroadcastAlert(const broadcast::Alert&) override { ++alerts; }
  std::atomic<std::int64_t> alerts{0};
};

notifications::Scanner MakeScanner(const std::shared_ptr<CountingHub>& hub) {
  auto clock = std::make_shared<FakeClock>(
      std::chrono::time_point_cast<TimePoint::duration>(
          *helpers::ParseISOTimestamp("2026-03-05T12:00:00.000Z")));
  return notifications::Scanner(
      std::make_shared<routes::notifications::NotificationService>(Db().pool()),
      std::make_shared<ServerStation>(), Db().dir() / "data", [hub] { return hub; }, clock);
}

// A pass over an empty inbox: every overdue trigger is raised and announced.
void BM_FirstPass(benchmark::State& state) {
  auto hub = std::make_shared<CountingHub>();
  auto scanner = MakeScanner(hub);
  for (auto _ : state) {
    state.PauseTiming();
    Must(models::Exec(Db().pool(), "DELETE FROM notifications"), "clear inbox");
    hub->alerts = 0;
    state.ResumeTiming();
    scanner.scan();
  }
  state.counters["raised"] = static_cast<double>(hub->alerts.load());
  state.SetLabel("target 3 s");
}

// A pass over an inbox that holds every trigger already: each costs an insert that the
// unique key turns into nothing.
void BM_RepeatPass(benchmark::State& state) {
  auto hub = std::make_shared<CountingHub>();
  auto scanner = MakeScanner(hub);
  scanner.scan();
  const std::int64_t raised = hub->alerts;
  for (auto _ : state) scanner.scan();
  state.counters["raised_before"] = static_cast<double>(raised);
  state.counters["raised_again"] = static_cast<double>(hub->alerts - raised);
  state.SetLabel("target 1 s");
}

// Each finder alone, to tell the reading from the raising.
void BM_Finders(benchmark::State& state) {
  routes::notifications::NotificationService service(Db().pool());
  std::size_t rows = 0;
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0: rows = service.FindOverdueAppointments("2026-03-05T10:00:00.000Z")->size(); break;
      case 1: rows = service.FindOverdueFollowUps("2026-03-02")->size(); break;
      case 2: rows = service.FindOverdueLabResults("2026-02-28T12:00:00.000Z")->size(); break;
      default: rows = service.FindPaymentsWithStaleStatus()->size(); break;
    }
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_Finders)->Unit(benchmark::kMillisecond)->DenseRange(0, 3)->Iterations(3);

// One write transaction of 10,500 inserts of the scanner's statement, as many as a first
// pass raises, on plain and on encrypted storage (first argument), with temporary files
// (second argument 0) or with temporary storage in memory (1, what the main pool uses).
// Inside a transaction each insert keeps a statement journal; on files through the
// encrypting layer its small records cost a decrypt and an encrypt of whole blocks.
void BM_WriteTransaction(benchmark::State& state) {
  const bool encrypted = state.range(0) != 0;
  const bool memory = state.range(1) != 0;
  // One connection, so that the temporary storage set here is the transaction's.
  auto made = encrypted ? database::testing::TestDatabase::CreateEncrypted(true, 1)
                        : database::testing::TestDatabase::Create(true, 1);
  Must(made, "write database");
  auto& pool = (*made)->pool();
  Must(models::Exec(pool, memory ? "PRAGMA temp_store = MEMORY" : "PRAGMA temp_store = FILE"),
       "temp_store");
  constexpr int kInserts = 10'500;
  // The plain case of each temporary storage runs first; the encrypted one is told as a
  // multiple of it, the target's own terms.
  static std::map<bool, double> plain_ms;
  std::vector<double> ms;
  for (auto _ : state) {
    state.PauseTiming();
    Must(models::Exec(pool, "DELETE FROM notifications"), "clear inbox");
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    auto tx = pool.BeginImmediate();
    Must(tx, "begin");
    models::Queries q(*tx);
    for (int i = 0; i < kInserts; ++i) {
      Must(q.CreateNotificationIfNotExists({Uuid(8, i), "missed_appointment", "warning",
                                            std::nullopt, "Patient", "2026-03-01T09:00:00.000Z",
                                            std::nullopt, "appointment", Uuid(2, i),
                                            fmt::format("missed_appointment:{}", i)}),
           "insert");
    }
    Must(tx->Commit(), "commit");
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                           start)
                     .count());
  }
  std::sort(ms.begin(), ms.end());
  const double median = ms[ms.size() / 2];
  std::string ratio;
  if (!encrypted) {
    plain_ms[memory] = median;
  } else if (auto it = plain_ms.find(memory); it != plain_ms.end()) {
    state.counters["x_plain"] = median / it->second;
    ratio = fmt::format(", {:.2f}x plain", median / it->second);
  }
  state.SetLabel(fmt::format("{} storage, temp_store={}{}, target: encrypted within 1.3x of plain",
                             encrypted ? "encrypted" : "plain", memory ? "MEMORY" : "FILE",
                             ratio));
}
BENCHMARK(BM_WriteTransaction)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The repeat pass is the steady state of a running station. The first pass writes its
// inserts in batches; each of its repetitions starts from an emptied inbox.
BENCHMARK(BM_RepeatPass)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);
BENCHMARK(BM_FirstPass)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace
