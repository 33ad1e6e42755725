// What the conflict review costs the server station after a long offline period, on the
// encrypted storage the program uses: the overview (GET /sync-conflicts/all) over 1,000
// open conflicts spread over the five reviewable kinds, each with both snapshots, and 200
// quarantined or held rows; and one patient's list (GET /sync-conflicts) with 20 conflicts,
// its own and its consultations', each with its difference. Each run is the service's
// answer written as the JSON the route sends.
//
//   sync_conflicts_bench [runs (30)]

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"
#include "modules/sync/conflicts.h"
#include "modules/sync/kinds/appointments.h"
#include "modules/sync/kinds/consultations.h"
#include "modules/sync/kinds/patients.h"
#include "routes/syncconflicts/services.h"

namespace norvessa {
namespace {

// Fill makes one row and one conflict of each kind per index, so this is also the number of
// patients, appointments, consultations, payments and transactions.
constexpr int kPerKind = 200;  // five kinds: 1,000 conflicts
// Split in halves by Fill: 100 quarantined pushes and 100 holds past the caught-up rounds. The 100
// holds still waiting come on top of this count.
constexpr int kFailedRows = 200;

// Ends the program on a failed result, so callers may use the value straight after the call. It
// accepts whatever tests as a boolean and offers error().message.
template <class R>
void Must(const R& r, std::string_view what) {
  if (!r) {
    fmt::print(stderr, "{}: {}\n", what, r.error().message);
    std::exit(1);
  }
}

// Pads the index to five digits: Id("p", 7) is p-00007. Fill calls it again with the same index
// wherever it needs to name the same row.
std::string Id(std::string_view kind, int i) { return fmt::format("{}-{:05}", kind, i); }

// Takes its own copy, so the sorting leaves the caller's runs in order. For an even count it
// returns the upper of the two middle values: with 30 runs, the 16th smallest. It needs at least
// one value.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Returns each run in milliseconds, in the order made. There is no warm-up, so the first call
// counts like the others and can well be the slowest one printed.
template <class F>
std::vector<double> Timed(int runs, F&& f) {
  std::vector<double> out;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    out.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  return out;
}

// A conflict of a pulled copy that lost to the station's row: kept "local", the kept copy
// the row's local-record form, the discarded one the cloud's wire form with one field
// changed (every other conflict an identical pair).
template <class Row, class Wire>
void LostPull(models::Queries& q, std::string_view type, const Row& local, Wire cloud, int i) {
  // Callers have already changed one field of the cloud copy; an even i changes its time as well.
  // So i = 0 differs in the field and updatedAt, i = 1 in the field alone. The copy comes by
  // value, so the caller's row keeps its time.
  if (i % 2 == 0) cloud.updatedAt = "2026-01-02T00:00:00.000Z";
  Must(sync::logConflictWithSnapshot(q, type, local.Uuid, sync::kKeptLocal,
                                     sync::LocalRecordJson(local), jsonrec::ToJson(cloud)),
       "conflict");
}

// Seeds everything in one transaction. The Queries object is bound to that transaction, so the
// conflicts are logged beside rows that are not committed yet.
void Fill(database::Pool& pool) {
  auto tx = pool.BeginImmediate();
  Must(tx, "begin");
  models::Queries q(*tx);
  // Inserted first because the appointments, consultations and payments below all name 'dr', as do
  // the consultations FillOnePatient adds later.
  Must(models::Exec(*tx, "INSERT INTO practitioners (uuid, full_name) VALUES ('dr', 'Dr Test')"),
       "practitioner");
  for (int i = 0; i < kPerKind; ++i) {
    // One id per kind from the same index, so index 7 forms a closed chain: transaction t-00007
    // belongs to payment pay-00007, which belongs to appointment a-00007 of patient p-00007. The
    // inserts follow that chain from parent to child.
    const std::string p = Id("p", i), a = Id("a", i), c = Id("c", i), pay = Id("pay", i),
                      t = Id("t", i);
    Must(models::Exec(*tx,
                      "INSERT INTO patients (uuid, first_name, last_name, phone_number, notes) "
                      "VALUES (?, 'Amina', 'Benali', '0555', 'allergic to penicillin')",
                      p),
         "patient");
    Must(models::Exec(*tx,
                      "INSERT INTO appointments (uuid, patient_uuid, practitioner_uuid, "
                      "scheduled_at, status, visit_type) VALUES (?, ?, 'dr', "
                      "'2026-03-02T09:00:00.000Z', 'scheduled', 'consultation')",
                      a, p),
         "appointment");
    Must(models::Exec(*tx,
                      "INSERT INTO consultations (uuid, patient_uuid, appointment_uuid, "
                      "practitioner_uuid, consultation_date, motif, diagnosis) VALUES "
                      "(?, ?, ?, 'dr', '2026-03-02', 'Fievre', 'Angine')",
                      c, p, a),
         "consultation");
    Must(models::Exec(*tx,
                      "INSERT INTO payments (uuid, payment_number, appointment_uuid, patient_uuid, "
                      "practitioner_uuid, total_amount) VALUES (?, ?, ?, ?, 'dr', 2500)",
                      pay, fmt::format("F-2026-{:05}", i), a, p),
         "payment");
    Must(models::Exec(*tx,
                      "INSERT INTO payment_transactions (uuid, payment_uuid, amount, "
                      "payment_method, payment_date) VALUES (?, ?, 2500, 'cash', '2026-03-02')",
                      t, pay),
         "transaction");

    // The row is read back rather than built by hand, so the kept snapshot also holds the values
    // the database filled in for columns the insert left out.
    auto patient = models::GetPatientForSync(*tx, p);
    Must(patient, "patient read");
    sync::wire::PatientRow pr = sync::patientToRow(*patient);
    // The station's row says 0555, so the discarded copy differs from it in a field a reviewer
    // would see. The status and the diagnosis below are changed for the same effect.
    pr.phoneNumber = "0666";
    LostPull(q, "patients", *patient, pr, i);
    auto appointment = models::GetAppointmentForSync(*tx, a);
    Must(appointment, "appointment read");
    sync::wire::AppointmentRow ar = sync::appointmentToRow(*appointment);
    ar.status = "cancelled";
    LostPull(q, "appointments", *appointment, ar, i);
    auto consultation = models::GetConsultationForSync(*tx, c);
    Must(consultation, "consultation read");
    sync::wire::ConsultationRow cr = sync::consultationToRow(*consultation);
    cr.diagnosis = "Bronchite";
    LostPull(q, "consultations", *consultation, cr, i);
    // The billing kinds' copies as their wire records carry them.
    Json payment = {{"id", pay},          {"paymentNumber", fmt::format("F-2026-{:05}", i)},
                    {"appointmentId", a}, {"patientId", p},
                    {"practitionerId", "dr"}, {"totalAmount", 3000.0},
                    {"status", "pending"}, {"createdAt", "2026-01-01T00:00:00.000Z"},
                    {"updatedAt", "2026-01-01T00:00:00.000Z"}};
    // logConflict is given only the discarded copy, unlike LostPull, which passes both sides. The
    // copy's total of 3000 stands against 2500 in the station's row.
    Must(sync::logConflict(q, "payments", pay, sync::kKeptLocal, payment), "payment conflict");
    Json transaction = {{"id", t},          {"paymentId", pay},
                        {"amount", 2000.0}, {"paymentMethod", "card"},
                        {"paymentDate", "2026-03-02"}, {"isActive", true},
                        {"createdAt", "2026-01-01T00:00:00.000Z"},
                        {"updatedAt", "2026-01-01T00:00:00.000Z"}};
    // Here the copy differs in two fields: 2000 by card against 2500 in cash.
    Must(sync::logConflict(q, "payment_transactions", t, sync::kKeptLocal, transaction),
         "transaction conflict");
  }
  // Half the failed rows quarantined pushes, half pulls held past the caught-up rounds, and
  // as many holds still waiting.
  for (int i = 0; i < kFailedRows / 2; ++i) {
    // The quarantined rows are patients p-00000 to p-00099, which also have an open conflict each.
    Must(models::Exec(*tx,
                      "INSERT INTO sync_quarantine (entity_type, entity_uuid, reason) "
                      "VALUES ('patients', ?, 'record refused: payload too large')",
                      Id("p", i)),
         "quarantine");
    // Each index gets two holds, one with ten caught-up tries and one with three. The count is
    // part of the id (held-10-5, held-3-5), which keeps the two apart.
    for (int caught_up : {10, 3}) {
      Must(models::Exec(*tx,
                        "INSERT INTO sync_pull_holds (entity_type, entity_id, record, "
                        "record_time, reason, first_tried_at, last_tried_at, tries, "
                        "caught_up_tries) VALUES ('appointments', ?, '{}', "
                        "'2026-03-01T10:00:00.000Z', 'FOREIGN KEY constraint failed', "
                        "'2026-03-01T10:00:00.000Z', '2026-03-01T10:00:00.000Z', ?, ?)",
                        fmt::format("held-{}-{}", caught_up, i), caught_up, caught_up),
           "hold");
    }
  }
  // The service reads through the pool, so the rows must be committed before it is asked for
  // anything.
  Must(tx->Commit(), "commit");
}

// One patient with 20 conflicts: ten of its own, ten of its consultations'.
void FillOnePatient(database::Pool& pool) {
  // Needs Fill to have run, since the consultations below name its practitioner.
  auto tx = pool.BeginImmediate();
  Must(tx, "begin");
  models::Queries q(*tx);
  Must(models::Exec(*tx, "INSERT INTO patients (uuid, first_name, last_name) "
                         "VALUES ('p-solo', 'Karim', 'Saadi')"),
       "patient");
  auto patient = models::GetPatientForSync(*tx, "p-solo");
  Must(patient, "patient read");
  for (int i = 0; i < 10; ++i) {
    // Each round starts again from the patient as read, so the copies do not build on one another.
    // The ten patient conflicts all concern the same row and are told apart by their notes, "edit
    // 0" to "edit 9".
    sync::wire::PatientRow pr = sync::patientToRow(*patient);
    pr.notes = fmt::format("edit {}", i);
    // The constant 1 is odd, so LostPull leaves updatedAt alone and the changed field is the only
    // difference in each pair.
    LostPull(q, "patients", *patient, pr, 1);
    // A new consultation per round, so these ten conflicts fall on ten different rows, unlike the
    // patient's own.
    const std::string c = Id("c-solo", i);
    Must(models::Exec(*tx,
                      "INSERT INTO consultations (uuid, patient_uuid, practitioner_uuid, "
                      "consultation_date, motif) VALUES (?, 'p-solo', 'dr', '2026-03-02', 'Toux')",
                      c),
         "consultation");
    auto consultation = models::GetConsultationForSync(*tx, c);
    Must(consultation, "consultation read");
    sync::wire::ConsultationRow cr = sync::consultationToRow(*consultation);
    cr.motif = "Fievre";
    LostPull(q, "consultations", *consultation, cr, 1);
  }
  Must(tx->Commit(), "commit");
}

int Run(int runs) {
  // Drops every log line, so logging output neither mixes with the figures nor adds to the times.
  log::SetSink([](std::string_view) {});
  auto db = database::testing::TestDatabase::CreateEncrypted();
  Must(db, "database");
  database::Pool& pool = (*db)->pool();
  Fill(pool);
  routes::syncconflicts::SyncConflictService service(pool);

  std::size_t bytes = 0;
  std::int64_t total = 0;
  auto all = Timed(runs, [&] {
    auto answer = service.ListAll();
    if (!answer.success) {
      fmt::print(stderr, "overview: {}\n", answer.error);
      std::exit(1);
    }
    // The count and the size are overwritten on every run and the last ones are printed, which
    // lets a reader check that the timed answer really held the seeded items.
    total = answer.data.total_count;
    // Turning the answer into text is part of the timed run, because the route has to do it for
    // each request.
    bytes = jsonrec::ToJson(answer).dump().size();
  });
  fmt::print("GET /sync-conflicts/all, {} items ({} KiB): median {:.1f} ms (target at most 300 ms), "
             "slowest {:.1f} ms\n",
             total, bytes / 1024, Median(all), *std::max_element(all.begin(), all.end()));

  // Added only after the overview has been timed, so these 20 conflicts do not enter its count or
  // its times.
  FillOnePatient(pool);
  std::size_t listed = 0;
  auto one = Timed(runs, [&] {
    // Asks for the patient only; the consultations' conflicts are expected in the same list, so
    // the printed count should be 20.
    auto answer = service.ListUnresolved("patients", "p-solo");
    if (!answer.success) {
      fmt::print(stderr, "patient: {}\n", answer.error);
      std::exit(1);
    }
    listed = answer.data.conflicts.size();
    bytes = jsonrec::ToJson(answer).dump().size();
  });
  fmt::print("GET /sync-conflicts for a patient, {} conflicts: median {:.2f} ms (target at most "
             "30 ms), slowest {:.2f} ms\n",
             listed, Median(one), *std::max_element(one.begin(), one.end()));
  return 0;
}

}  // namespace
}  // namespace norvessa

int main(int argc, char** argv) { return norvessa::Run(argc > 1 ? std::atoi(argv[1]) : 30); }
