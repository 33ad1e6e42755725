// What the clinic's core kinds cost a station per round on a whole clinic's database
// (10,000 patients, 50,000 appointments, 40,000 consultations, on the encrypted storage the
// program uses): preparing a full page (200 rows) of each kind's push, and applying a page
// of 200 pulled patients, each of which meets a newer local copy and so runs the whole
// conflict path (the local read, the no-news check, the conflict with both snapshots and
// the flag), or each of which is newer and written.
//
//   sync_core_kinds_bench [rounds (30)]

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>

#include "bench/common/busy_clinic.h"
#include "bench/sync/kind_figures.h"
#include "core/base/clock.h"
#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"
#include "modules/sync/kinds/appointments.h"
#include "modules/sync/kinds/consultations.h"
#include "modules/sync/kinds/patients.h"

namespace norvessa {
namespace {

constexpr int kPatients = 10000;
constexpr int kAppointments = 50000;
constexpr int kConsultations = 40000;

using bench::PreparePage;
using bench::Timed;

int Run(int rounds) {
  log::SetSink([](std::string_view line) {
    if (line.find("sync: ") != std::string_view::npos) fmt::print(stderr, "{}\n", line);
  });
  auto db = database::testing::TestDatabase::CreateEncrypted();
  bench::Must(db);
  database::Pool& pool = (*db)->pool();
  {
    auto tx = pool.BeginImmediate();
    bench::Must(tx);
    bench::InsertBusyClinicPatients(*tx, kPatients);
    for (int i = 0; i < kAppointments; ++i) {
      const std::string at =
          fmt::format("{}T{:02}:{:02}:00.000Z", bench::DayBefore(i % 365), 7 + i % 10, i % 60);
      bench::Must(models::Exec(*tx,
                               "INSERT INTO appointments (uuid, patient_uuid, practitioner_uuid, "
                               "scheduled_at, status, notes, created_at, updated_at) "
                               "VALUES (?, ?, 'dr', ?, 'completed', 'Controle', ?, ?)",
                               bench::Uuid(2, i), bench::Uuid(1, i % kPatients), at, at, at));
      if (i >= kConsultations) continue;
      bench::Must(models::Exec(*tx,
                               "INSERT INTO consultations (uuid, patient_uuid, appointment_uuid, "
                               "practitioner_uuid, consultation_date, weight, blood_pressure, "
                               "motif, diagnosis, created_at, updated_at) "
                               "VALUES (?, ?, ?, 'dr', ?, '72', '12/8', 'Fievre', 'Angine', ?, ?)",
                               bench::Uuid(6, i), bench::Uuid(1, i % kPatients), bench::Uuid(2, i),
                               at.substr(0, 10), at, at));
    }
    bench::Must(tx->Commit());
  }
  models::Queries q(pool);
  FakeClock clock(TimePoint{std::chrono::milliseconds(1774915200000)});  // 2026-03-31
  sync::KindCall call{q, clock};

  PreparePage<sync::kinds::Patients>(call, "patients", rounds);
  PreparePage<sync::kinds::Appointments>(call, "appointments", rounds);
  PreparePage<sync::kinds::Consultations>(call, "consultations", rounds);

  // 200 pulled patients: older than the station's copies (each a conflict), then newer
  // (each written). Every round's copies differ, so no conflict is already open.
  auto stored = models::ListPatientsChangedSince(pool, {"1970-01-01T00:00:00.000Z", 0, 200});
  bench::Must(stored);
  auto page = [&](int round, std::string_view time) {
    sync::wire::PullKindResponse answer;
    for (const auto& p : *stored) {
      sync::wire::PatientRow r = sync::patientToRow(p);
      r.notes = fmt::format("round {}", round);
      r.updatedAt = std::string(time);
      answer.rows.push_back(jsonrec::ToJson(r));
    }
    answer.server_time = "2026-03-31T00:00:00.000Z";
    return answer;
  };
  auto conflicts = Timed(rounds, [&](int i) {
    bench::Must(
        sync::Family<sync::kinds::Patients>::ApplyPull(call, page(i, "2000-01-01T00:00:00.000Z")));
  });
  auto written = Timed(rounds, [&](int i) {
    bench::Must(sync::Family<sync::kinds::Patients>::ApplyPull(
        call, page(i, fmt::format("2030-01-01T00:00:{:02}.000Z", i))));
  });
  auto logged = models::QueryOne<std::int64_t>(pool, "SELECT COUNT(*) FROM sync_conflicts");
  bench::Must(logged);
  fmt::print(
      "applying 200 pulled patients, each a conflict with both snapshots and its flag: "
      "{} ({} conflicts logged over {} runs)\n",
      conflicts.Say("target at most 60 ms"), *logged, rounds);
  fmt::print("applying 200 pulled patients, each newer and written: {}\n",
             written.Say("target at most 60 ms"));
  return 0;
}

}  // namespace
}  // namespace norvessa

int main(int argc, char** argv) { return norvessa::Run(argc > 1 ? std::atoi(argv[1]) : 30); }
