// What the clinical kinds cost a station per round on a whole clinic's database (10,000
// patients with 3,000 allergies, 6,000 conditions, 8,000 emergency contacts, 10,000 history
// events, 15,000 vaccinations, 1,000 waiting entries, 50 staff schedules and 30 document
// templates, on the encrypted storage the program uses): preparing a full page of each
// kind's push from the zero cursor (feed, conversions, the allergies' class reads, sent
// list), and applying a page of 200 pulled records of each kind as the round applies it
// (one transaction), every record new to the station, as in a first pull.
//
//   sync_clinical_kinds_bench [runs (30)]

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/common/busy_clinic.h"
#include "bench/common/timed_runs.h"
#include "core/base/clock.h"
#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"
#include "modules/sync/kinds/document_templates.h"
#include "modules/sync/kinds/patient_allergies.h"
#include "modules/sync/kinds/patient_conditions.h"
#include "modules/sync/kinds/patient_emergency_contacts.h"
#include "modules/sync/kinds/patient_medical_history.h"
#include "modules/sync/kinds/patient_vaccinations.h"
#include "modules/sync/kinds/staff_schedules.h"
#include "modules/sync/kinds/waitlist.h"

namespace norvessa {
namespace {

// FillClinic's patient expression repeats this number as a literal in its modulus, so the two have
// to change together.
constexpr int kPatients = 10000;

using bench::Timed;

// `count` rows of `table` made by `select` over n(i), i from 0, in one statement.
void Fill(database::Tx& tx, std::string_view table, int count, std::string_view columns,
          std::string_view select) {
  // The recursion emits i = 0 before it tests the bound, so i runs from 0 to count - 1 and a count
  // of 0 would still insert one row. All arguments are pasted into the SQL as text, with no
  // binding, so they must be literals written in this file.
  bench::Must(models::Exec(
      tx, fmt::format("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE "
                      "i + 1 < {}) INSERT INTO {} ({}) SELECT {} FROM n",
                      count, table, columns, select)));
}

// Builds the whole data set in one immediate transaction. Interaction classes go in before the
// allergies that name them, and employees before their schedules.
void FillClinic(database::Pool& pool) {
  auto tx = pool.BeginImmediate();
  bench::Must(tx);
  bench::InsertBusyClinicPatients(*tx, kPatients);
  // 7 shares no factor with 10000, so any 10,000 consecutive rows land on 10,000 different
  // patients: row 1500 gives 10500 % 10000 = 500. Among the 15,000 vaccinations, rows i and i +
  // 10000 share a patient.
  const std::string patient = "printf('00000000-0000-7000-1000-%012d', i * 7 % 10000)";
  // Each row is 37 seconds later than the one before, so no two rows of a table tie on time. Row
  // 100 is 3700 seconds on, at 09:01:40.
  const std::string stamp =
      "strftime('%Y-%m-%dT%H:%M:%fZ', '2025-04-01T08:00:00.000Z', '+' || (i * 37) || ' seconds')";
  // Supplies the last two values of a select, with equal creation and update times; a column list
  // used with it must end in created_at, updated_at.
  const std::string tail = ", " + stamp + ", " + stamp;
  Fill(*tx, "drug_interaction_classes", 30, "uuid, name",
       "printf('cls-%02d', i), printf('Class %02d', i)");
  // Every third allergy gets a class and the others get NULL, as the CASE has no ELSE. Row 33 gets
  // cls-03.
  Fill(*tx, "patient_allergies", 3000,
       "uuid, patient_uuid, allergen, reaction, severity, interaction_class_uuid, created_at, "
       "updated_at",
       "printf('al-%05d', i), " + patient +
           ", 'Allergen ' || i, 'Urticaire', 'moderate', CASE WHEN i % 3 = 0 THEN "
           "printf('cls-%02d', i % 30) END" +
           tail);
  Fill(*tx, "patient_conditions", 6000,
       "uuid, patient_uuid, condition, status, diagnosed_at, notes, created_at, updated_at",
       "printf('co-%05d', i), " + patient +
           ", 'Hypertension arterielle', 'active', '2024-05-01', 'Sous traitement'" + tail);
  Fill(*tx, "patient_emergency_contacts", 8000,
       "uuid, patient_uuid, full_name, relationship, phone, is_primary, created_at, updated_at",
       "printf('ec-%05d', i), " + patient + ", 'Contact ' || i, 'spouse', '0555 12 34 56', i % 2" +
           tail);
  Fill(*tx, "patient_medical_history", 10000,
       "uuid, patient_uuid, type, title, event_date, description, created_at, updated_at",
       "printf('mh-%05d', i), " + patient +
           ", 'surgery', 'Appendicectomie', '2019-06-12', 'Sans complication'" + tail);
  Fill(*tx, "patient_vaccinations", 15000,
       "uuid, patient_uuid, vaccine_name, brand, lot_number, dose_number, route, "
       "administered_at, next_dose_due_at, practitioner_uuid, created_at, updated_at",
       "printf('va-%05d', i), " + patient +
           ", 'DTCoq', 'Infanrix', 'L' || i, i % 3 + 1, 'IM', '2025-03-01', '2025-09-01', 'dr'" +
           tail);
  Fill(*tx, "waitlist", 1000,
       "uuid, patient_uuid, practitioner_uuid, priority, reason, last_contacted_at, "
       "contact_attempts, created_at, updated_at",
       "printf('wl-%05d', i), " + patient + ", 'dr', 'routine', 'Controle', " + stamp + ", i % 4" +
           tail);
  Fill(*tx, "employees", 20, "uuid, employee_number, role_id, username, full_name, password_hash",
       "printf('emp-%02d', i), 40000 + i, 2, 'user' || i, 'Employe ' || i, 'x'");
  // The modulus keeps the reference within the 20 employees inserted above: row 23 belongs to
  // emp-03, on day 2.
  Fill(*tx, "staff_schedules", 50,
       "uuid, employee_uuid, day_of_week, start_time, end_time, notes, created_at, updated_at",
       "printf('ss-%03d', i), printf('emp-%02d', i % 20), i % 7, '08:00', '16:00', 'Garde'" + tail);
  // The double braces reach the stored body unchanged, because Fill passes this text as a format
  // argument, not as the format string. The hex of 300 zero bytes is 600 zeros, turned into 600
  // x's of padding. Only row 0 is a default.
  Fill(*tx, "document_templates", 30,
       "uuid, practitioner_uuid, doc_type, name, body, is_default, created_at, updated_at",
       "printf('dt-%03d', i), CASE WHEN i % 2 = 0 THEN 'dr' END, 'certificate', "
       "'Certificat ' || i, 'Je soussigne, Dr {{practitioner}}, certifie ' || "
       "replace(hex(zeroblob(300)), '0', 'x'), i = 0" +
           tail);
  bench::Must(tx->Commit());
}

// Preparation is timed first, because applying adds rows to the same table and would change what
// the feed reads.
template <class Kind>
void Measure(sync::KindCall& call, database::Pool& pool, std::string_view name, int runs) {
  using Traits = sync::KindTraits<Kind>;
  std::size_t rows = 0;
  auto prepare = Timed(runs, [&](int) {
    auto page = sync::Family<Kind>::PreparePush(call);
    bench::Must(page);
    rows = page->rows.size();
  });
  fmt::print("preparing a full page of {} ({} rows): {}\n", name, rows,
             prepare.Say("target at most 20 ms"));

  // 200 records new to the station, cloned from its own rows, as a first pull brings them.
  auto stored = Traits::Feed(call.q, {"1970-01-01T00:00:00.000Z", 0}, 200);
  // The feed starts at the epoch, before every filled stamp. Kinds with fewer than 200 rows, such
  // as the 50 schedules, yield a shorter list.
  bench::Must(stored);
  sync::LookupsOf<Traits> lookups;
  std::vector<typename Traits::Wire> records;
  for (const auto& row : *stored) {
    auto record = sync::family_detail::ToWire<Traits>(call.q, row, lookups);
    bench::Must(record);
    records.push_back(std::move(*record));
  }
  // Building the answer is part of the callback, so copying and serialising the records counts
  // along with ApplyPull.
  auto apply = Timed(runs, [&](int run) {
    sync::wire::PullKindResponse answer;
    for (std::size_t k = 0; k < sync::wire::kBatchRowLimit; ++k) {
      // Small kinds reuse their records: with 30 templates, k = 130 takes record 10. The list must
      // not be empty.
      auto r = records[k % records.size()];
      // Run and position together make the id unique within a kind; a repeated id would no longer
      // be a new record.
      r.id = fmt::format("pulled-{}-{}", run, k);
      r.updatedAt = "2026-03-30T10:00:00.000Z";
      answer.rows.push_back(jsonrec::ToJson(r));
    }
    answer.server_time = "2026-03-31T00:00:00.000Z";
    bench::Must(sync::Family<Kind>::ApplyPull(call, answer));
  });
  // The table is counted after every kind, and any hold ends the program, so a nonzero count
  // belongs to the kind just measured. Held records would make the "each new and written" line
  // untrue.
  auto held = models::QueryOne<std::int64_t>(pool, "SELECT COUNT(*) FROM sync_pull_holds");
  bench::Must(held);
  if (*held != 0) {
    fmt::print(stderr, "{}: {} pulled records held\n", name, *held);
    std::exit(1);
  }
  fmt::print("applying 200 pulled {}, each new and written: {}\n", name,
             apply.Say("target at most 60 ms"));
}

int Run(int runs) {
  // Passes on only the sync log lines, to stderr, which keeps them apart from the results on
  // stdout.
  log::SetSink([](std::string_view line) {
    if (line.find("sync: ") != std::string_view::npos) fmt::print(stderr, "{}\n", line);
  });
  auto db = database::testing::TestDatabase::CreateEncrypted();
  bench::Must(db);
  database::Pool& pool = (*db)->pool();
  FillClinic(pool);
  models::Queries q(pool);
  // Midnight UTC, the same instant as the answers' server_time and one day after the pulled
  // records' updatedAt is mostly over.
  FakeClock clock(TimePoint{std::chrono::milliseconds(1774915200000)});  // 2026-03-31
  sync::KindCall call{q, clock};

  // All kinds share one database, so rows applied for one kind are still there when the next is
  // measured.
  Measure<sync::kinds::PatientAllergies>(call, pool, "allergies", runs);
  Measure<sync::kinds::PatientConditions>(call, pool, "conditions", runs);
  Measure<sync::kinds::PatientEmergencyContacts>(call, pool, "emergency contacts", runs);
  Measure<sync::kinds::PatientMedicalHistory>(call, pool, "medical history events", runs);
  Measure<sync::kinds::PatientVaccinations>(call, pool, "vaccinations", runs);
  Measure<sync::kinds::Waitlist>(call, pool, "waiting entries", runs);
  Measure<sync::kinds::StaffSchedules>(call, pool, "staff schedules", runs);
  Measure<sync::kinds::DocumentTemplates>(call, pool, "document templates", runs);
  return 0;
}

}  // namespace
}  // namespace norvessa

// atoi turns an argument that doesn't start with a number into 0 runs.
int main(int argc, char** argv) { return norvessa::Run(argc > 1 ? std::atoi(argv[1]) : 30); }
