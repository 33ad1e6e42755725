// A whole clinic's first sync, round after round, through the engine's own round call: a
// station holding five years of a clinic (about 700,000 rows over the 37 kinds) pushes
// everything to the real service on loopback, then an empty second station of the same
// account pulls everything back; then both sit quiet. Every figure is printed beside its
// target, a missed one marked; the run fails when the first push needs more than 375 rounds
// or the first pull more than 400 or leaves a hold.
//
// Beside them: a patient saved through the clinic's patient service (as bench/patients
// times its calls) while the first push runs, against the same save on the idle station;
// and the blobs of one round on a third station of the account.
//
//   sync_clinic_bench [sqlite|postgres (sqlite)] [scale (1): every count divided by it]

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/common/busy_clinic.h"
#include "bench/common/timed_runs.h"
#include "bench/sync/blob_round.h"
#include "cloud/store/testing/postgres_server.h"
#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"
#include "modules/sync/engine.h"
#include "modules/sync/kinds/kinds.h"
#include "modules/sync/push_confirm.h"
#include "routes/patients/services.h"
#include "tests/sync/harness.h"

namespace norvessa {
namespace {

using bench::Must;

// 75,000 prescription items, the largest kind, at 200 rows a page need 375 rounds. The run works
// out its own limit the same way from the scaled count, and uses this constant to derive the
// pull's limit.
constexpr int kPushRoundLimit = 375;
// The pull gets 25 rounds more than the push at full scale; smaller scales keep the proportion.
constexpr int kPullRoundLimit = 400;
// A stuck run ends here instead of looping on.
constexpr int kRoundCeiling = 1200;

// The clinic's counts (at scale 1).
struct Counts {
  // These shrink with the scale. Their proportions matter: children are assigned to parents by row
  // number modulo the parent's count, so the ratios decide how many children a parent gets.
  int patients = 10000, appointments = 50000, consultations = 40000, visit_services = 60000,
      payments = 50000, line_items = 70000, transactions = 55000, revisions = 20000,
      prescriptions = 25000, prescription_items = 75000, lab_requests = 8000,
      lab_items = 30000, documents = 10000, attachments = 5000, uploads = 8000,
      allergies = 3000, conditions = 6000, contacts = 8000, history = 10000,
      vaccinations = 15000, medications = 12000, enrolments = 2000, waiting = 1000,
      notifications = 20000, manual_drugs = 300, favourites = 400, usage = 2000,
      deletions = 1000;
  // The small kinds, the same at any scale.
  int employees = 20, practitioners = 8, services = 150, conventions = 10,
      convention_services = 1500, components = 250, schedules = 50, templates = 30,
      catalogue_drugs = 3000;

  // Divides the listed counts and keeps them at 1 or more, since they serve as divisors in the
  // generated SQL. With 100, the 10,000 patients become 100 and the 300 manual drugs 3. A new
  // field that should scale has to join this list, or it keeps its full size.
  static Counts Scaled(int by) {
    Counts c;
    for (int* n : {&c.patients, &c.appointments, &c.consultations, &c.visit_services,
                   &c.payments, &c.line_items, &c.transactions, &c.revisions, &c.prescriptions,
                   &c.prescription_items, &c.lab_requests, &c.lab_items, &c.documents,
                   &c.attachments, &c.uploads, &c.allergies, &c.conditions, &c.contacts,
                   &c.history, &c.vaccinations, &c.medications, &c.enrolments, &c.waiting,
                   &c.notifications, &c.manual_drugs, &c.favourites, &c.usage, &c.deletions}) {
      *n = std::max(1, *n / by);
    }
    return c;
  }
};

// Ids as text in SQL over the row number `i`: the patients' are busy_clinic's Uuid(1, i).
std::string Id(int kind, std::string_view index = "i") {
  // Returns an SQL expression, not an id: SQLite evaluates the printf for each row. Id(2013) gives
  // row 7 the id 00000000-0000-7000-2013-000000000007. Another index expression in the same kind
  // names a row of that table, which is how the foreign keys below are made.
  return fmt::format("printf('00000000-0000-7000-{:04}-%012d', {})", kind, index);
}
// The remainder wraps, so with 10,000 patients rows 3, 10003 and 20003 of a table belong to the
// same patient.
std::string Patient(const Counts& c) {
  return fmt::format("printf('00000000-0000-7000-1000-%012d', i % {})", c.patients);
}
// Five years of `count` rows, evenly spread, so that a child and its parent (the same share
// of their kinds) carry about the same time and a page of children follows its parents.
std::string Stamp(int count) {
  // The step is a whole number of seconds: 157,680,000 seconds are five years of 365 days, so
  // 50,000 rows lie 3,153 seconds apart. Row 0 falls on the start date, and the last row stays
  // inside the five years because the division rounds down.
  return fmt::format(
      "strftime('%Y-%m-%dT%H:%M:%fZ', '2021-04-01T07:00:00.000Z', '+' || (i * {}) || ' seconds')",
      157'680'000 / std::max(1, count));
}
// Supplies created_at and updated_at with the same value. It begins with a comma, so it goes
// straight after the last value of a select list, and the two columns must come last.
std::string Stamps(int count) { return ", " + Stamp(count) + ", " + Stamp(count); }

// `count` rows of `table` made by `select` over n(i), i from 0, in one statement.
void Fill(database::Tx& tx, std::string_view table, int count, std::string_view columns,
          std::string_view select) {
  // The recursive query counts i up inside SQLite, which spares a call per row. Its first row does
  // not depend on the count, so the count must be at least 1. The select list has to follow the
  // order of the columns. Being an argument and not the format text, it may hold braces of its
  // own, as the JSON snapshots and the template's placeholder do.
  Must(models::Exec(
      tx, fmt::format("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE "
                      "i + 1 < {}) INSERT INTO {} ({}) SELECT {} FROM n",
                      count, table, columns, select)));
}

// The national catalogue every station ships with.
void FillCatalogue(database::Pool& pool, const Counts& c) {
  // Writes the same drug rows as FillClinic does for the first station. The two must stay alike:
  // prescription items pulled by the second station name catalogue drugs by these ids.
  auto tx = pool.BeginImmediate();
  Must(tx);
  Fill(*tx, "drugs", c.catalogue_drugs,
       "uuid, catalog_id, dci, brand, form, dosage, search, is_manual, catalog_edition",
       Id(2019) + ", printf('DZ-%05d', i), 'PARACETAMOL', 'Brand ' || i, 'comprime', '500 mg', "
                  "'paracetamol brand ' || i, 0, '2025'");
  Must(tx->Commit());
}

// Fills the station in one transaction, parents ahead of children. References are never looked up;
// a child computes its parent's id with the formula the parent was made with, so the kind number
// and the count given there must match the parent's own Fill.
void FillClinic(database::Pool& pool, const Counts& c) {
  auto tx = pool.BeginImmediate();
  Must(tx);
  bench::InsertBusyClinicPatients(*tx, c.patients);
  const std::string patient = Patient(c);
  // The staff and the catalogues.
  Fill(*tx, "employees", c.employees,
       "uuid, employee_number, role_id, username, full_name, password_hash, created_at, "
       "updated_at",
       Id(2001) + ", 40000 + i, 2, 'user' || i, 'Employe ' || i, 'x'" + Stamps(c.employees));
  Fill(*tx, "practitioners", c.practitioners, "uuid, full_name, created_at, updated_at",
       Id(2002) + ", 'Dr ' || i" + Stamps(c.practitioners));
  // The slug is built from i, so it is different for each service, and the price climbs by 50 from
  // 1,500.
  Fill(*tx, "services", c.services, "uuid, slug, name, category, price, created_at, updated_at",
       Id(2003) + ", 'service-' || i, 'Service ' || i, 'consultation', 1500 + i * 50" +
           Stamps(c.services));
  Fill(*tx, "conventions", c.conventions,
       "uuid, name, payer_type, coverage_mode, coverage_value, created_at, updated_at",
       Id(2004) + ", 'Convention ' || i, 'cnas', 'percentage', 80" + Stamps(c.conventions));
  // Makes each pair of convention and service once: 10 conventions times 150 services are the
  // 1,500 rows. Row 151 is convention 1 with service 1. The count has to stay within that product,
  // or pairs would repeat.
  Fill(*tx, "convention_services", c.convention_services,
       "uuid, convention_uuid, service_uuid, created_at",
       Id(2005) + ", " + Id(2004, fmt::format("i / {} % {}", c.services, c.conventions)) + ", " +
           Id(2003, fmt::format("i % {}", c.services)) + ", " + Stamp(c.convention_services));
  // The containing services are numbers 0 to 49 and the components 50 to 54, so a service never
  // contains itself. Row 120 puts component 52 into service 20, and the 250 pairs are all
  // different.
  Fill(*tx, "service_components", c.components,
       "uuid, service_uuid, component_service_uuid, created_at",
       Id(2006) + ", " + Id(2003, "i % 50") + ", " + Id(2003, "50 + i / 50") + ", " +
           Stamp(c.components));
  // Employee and weekday repeat together after 140 rows, so with 50 rows nobody has the same day
  // twice.
  Fill(*tx, "staff_schedules", c.schedules,
       "uuid, employee_uuid, day_of_week, start_time, end_time, notes, created_at, updated_at",
       Id(2007) + ", " + Id(2001, fmt::format("i % {}", c.employees)) +
           ", i % 7, '08:00', '16:00', 'Garde'" + Stamps(c.schedules));
  // Odd rows get no practitioner, since the CASE has no ELSE and yields NULL. Row 0 alone is the
  // default. The 300 zero bytes become 600 hex digits, which gives the body a realistic length
  // without a long literal.
  Fill(*tx, "document_templates", c.templates,
       "uuid, practitioner_uuid, doc_type, name, body, is_default, created_at, updated_at",
       Id(2008) + ", CASE WHEN i % 2 = 0 THEN 'dr' END, 'certificate', 'Certificat ' || i, "
                  "'Je soussigne, Dr {{practitioner}}, certifie ' || "
                  "replace(hex(zeroblob(300)), '0', 'x'), i = 0" +
           Stamps(c.templates));
  Fill(*tx, "drugs", c.catalogue_drugs,
       "uuid, catalog_id, dci, brand, form, dosage, search, is_manual, catalog_edition",
       Id(2019) + ", printf('DZ-%05d', i), 'PARACETAMOL', 'Brand ' || i, 'comprime', '500 mg', "
                  "'paracetamol brand ' || i, 0, '2025'");
  // Manual drugs have no catalogue number or edition, but they do have the time stamps that the
  // catalogue rows lack.
  Fill(*tx, "drugs", c.manual_drugs,
       "uuid, dci, brand, form, dosage, search, is_manual, created_at, updated_at",
       Id(2009) + ", 'PREPARATION', 'Manual ' || i, 'sirop', '5 ml', 'manual ' || i, 1" +
           Stamps(c.manual_drugs));
  // A pair is one practitioner and one drug, manual for the first rows, from the catalogue
  // after them.
  const std::string drug = fmt::format("CASE WHEN i < {0} THEN {1} ELSE {2} END", c.manual_drugs,
                                       Id(2009), Id(2019, fmt::format("i % {}", c.catalogue_drugs)));
  // Shared by the two tables below, so that row i names the same practitioner and the same drug in
  // both.
  const std::string practitioner = Id(2002, fmt::format("i % {}", c.practitioners));
  // Row i picks a drug no earlier row picked, as long as the count stays within the 3,000
  // catalogue drugs, so no pair of practitioner and drug comes twice.
  Fill(*tx, "practitioner_drug_favorites", c.favourites,
       "practitioner_uuid, drug_uuid, created_at",
       practitioner + ", " + drug + ", " + Stamp(c.favourites));
  // The same pairs carried further, 2,000 rows against 400, with use counts that run from 1 to 40.
  Fill(*tx, "practitioner_drug_usage", c.usage,
       "practitioner_uuid, drug_uuid, use_count, last_used_at, created_at, updated_at",
       practitioner + ", " + drug + ", 1 + i % 40, " + Stamp(c.usage) + Stamps(c.usage));

  // The visits.
  Fill(*tx, "appointments", c.appointments,
       "uuid, patient_uuid, practitioner_uuid, scheduled_at, status, notes, created_at, "
       "updated_at",
       Id(2010) + ", " + patient + ", 'dr', " + Stamp(c.appointments) +
           ", 'completed', 'Controle'" + Stamps(c.appointments));
  // Gives row i the parent numbered i modulo the parent's count. With fewer children than parents
  // it is simply parent i, and the last parents have none.
  auto parent = [](int kind, int of) { return Id(kind, fmt::format("i % {}", of)); };
  // Consultation i belongs to appointment i. Both take their patient from i modulo the patient
  // count, so the two rows agree on the patient. The date column is the first ten characters of
  // the stamp.
  Fill(*tx, "consultations", c.consultations,
       "uuid, patient_uuid, appointment_uuid, practitioner_uuid, consultation_date, weight, "
       "blood_pressure, motif, diagnosis, created_at, updated_at",
       Id(2011) + ", " + patient + ", " + parent(2010, c.appointments) + ", 'dr', substr(" +
           Stamp(c.consultations) + ", 1, 10), '72', '12/8', 'Fievre', 'Angine'" +
           Stamps(c.consultations));
  // 60,000 rows over 50,000 appointments: the last 10,000 wrap round and give the first
  // appointments a second service. Row 50,000 is appointment 0 again, with service 50 in place of
  // service 0.
  Fill(*tx, "visit_services", c.visit_services,
       "uuid, appointment_uuid, service_uuid, name, category, unit_price, created_at, "
       "updated_at",
       Id(2012) + ", " + parent(2010, c.appointments) + ", " + parent(2003, c.services) +
           ", 'Consultation', 'consultation', 1500" + Stamps(c.visit_services));
  Fill(*tx, "payments", c.payments,
       "uuid, payment_number, appointment_uuid, patient_uuid, practitioner_uuid, "
       "subtotal_amount, total_amount, patient_share_amount, amount_paid, status, created_at, "
       "updated_at",
       Id(2013) + ", printf('P%08d', i), " + parent(2010, c.appointments) + ", " + patient +
           ", 'dr', 2500, 2500, 2500, 2500, 'paid'" + Stamps(c.payments));
  // The first 20,000 payments get a second line.
  Fill(*tx, "payment_line_items", c.line_items,
       "uuid, payment_uuid, label, category, unit_price, quantity, line_total, created_at, "
       "updated_at",
       Id(2014) + ", " + parent(2013, c.payments) + ", 'Consultation', 'consultation', 1250, 2, "
                  "2500" + Stamps(c.line_items));
  // The payment date is cut from the same stamp that the row's two times use, so they agree.
  Fill(*tx, "payment_transactions", c.transactions,
       "uuid, payment_uuid, amount, payment_method, payment_date, notes, created_at, updated_at",
       Id(2015) + ", " + parent(2013, c.payments) + ", 2500, 'cash', substr(" +
           Stamp(c.transactions) + ", 1, 10), 'Especes'" + Stamps(c.transactions));
  // Revisions have a creation time alone, hence Stamp and not Stamps at the end.
  Fill(*tx, "payment_revisions", c.revisions,
       "uuid, payment_uuid, reason, line_items_snapshot, subtotal_amount, surcharge_amount, "
       "total_amount, patient_share_amount, insurer_share_amount, mutuelle_share_amount, "
       "created_at",
       Id(2016) + ", " + parent(2013, c.payments) +
           ", 'services_changed', '[{\"label\":\"Consultation\",\"quantity\":2,"
           "\"lineTotal\":2500}]', 2500, 0, 2500, 2500, 0, 0, " +
           Stamp(c.revisions));
  // Prescription i hangs on consultation i, and both compute the same patient from i.
  Fill(*tx, "prescriptions", c.prescriptions,
       "uuid, consultation_uuid, patient_uuid, practitioner_uuid, ordonnance_number, place, "
       "prescribed_at, overall_duration, diagnosis, patient_age, weight, created_at, updated_at",
       Id(2017) + ", " + parent(2011, c.consultations) + ", " + patient +
           ", 'dr', printf('ORD-%06d', i), 'Alger', " + Stamp(c.prescriptions) +
           ", '7 jours', 'Angine erythemateuse', 34, '71'" + Stamps(c.prescriptions));
  // One line in fifty names no drug; the others a catalogue drug, one in ten a manual one.
  Fill(*tx, "prescription_items", c.prescription_items,
       "uuid, prescription_uuid, drug_uuid, dci, brand, form, strength, quantity, dose, morning, "
       "evening, meal_timing, duration, sort_order, created_at, updated_at",
       Id(2018) + ", " + parent(2017, c.prescriptions) +
           fmt::format(", CASE WHEN i % 50 = 0 THEN NULL WHEN i % 10 = 1 THEN {} ELSE {} END",
                       Id(2009, fmt::format("i % {}", c.manual_drugs)),
                       Id(2019, fmt::format("i % {}", c.catalogue_drugs))) +
           ", 'PARACETAMOL', 'Brand', 'comprime', '500 mg', 2, '1 cp', 1, 1, 'after', '7 jours', "
           "i % 3" + Stamps(c.prescription_items));
  // SQLite turns the comparison into 1 or 0, so one request in ten is urgent.
  Fill(*tx, "lab_requests", c.lab_requests,
       "uuid, request_number, consultation_uuid, patient_uuid, practitioner_uuid, requested_at, "
       "clinical_info, urgent, created_at, updated_at",
       Id(2020) + ", printf('LAB-%06d', i), " + parent(2011, c.consultations) + ", " + patient +
           ", 'dr', " + Stamp(c.lab_requests) + ", 'Bilan annuel', i % 10 = 0" +
           Stamps(c.lab_requests));
  // 30,000 items over 8,000 requests give the first 6,000 requests four items and the others
  // three.
  Fill(*tx, "lab_request_items", c.lab_items,
       "uuid, lab_request_uuid, service_uuid, name, category, result_text, resulted_at, "
       "created_at, updated_at",
       Id(2021) + ", " + parent(2020, c.lab_requests) + ", " + parent(2003, c.services) +
           ", 'NFS', 'hematology', 'Globules blancs 7,2 G/L; hemoglobine 13,8 g/dL', " +
           Stamp(c.lab_items) + Stamps(c.lab_items));
  // The body is again 600 characters made from 300 zero bytes, so the documents weigh more in a
  // page than most short rows do.
  Fill(*tx, "documents", c.documents,
       "uuid, document_number, patient_uuid, practitioner_uuid, consultation_uuid, doc_type, "
       "title, body, issued_at, created_at, updated_at",
       Id(2022) + ", printf('DOC-%06d', i), " + patient + ", 'dr', " +
           parent(2011, c.consultations) +
           ", 'certificate', 'Certificat medical', replace(hex(zeroblob(300)), '0', 'b'), " +
           Stamp(c.documents) + Stamps(c.documents));
  // Writes rows alone, with no file behind them and no url; the blobs are timed later on a station
  // of their own.
  Fill(*tx, "uploads", c.uploads, "uuid, filename, mime_type, size, created_at, updated_at",
       Id(2023) + ", printf('scan-%06d.pdf', i), 'application/pdf', 48213" + Stamps(c.uploads));
  Fill(*tx, "consultation_attachments", c.attachments,
       "uuid, consultation_uuid, upload_uuid, label, created_at, updated_at",
       Id(2024) + ", " + parent(2011, c.consultations) + ", " + parent(2023, c.uploads) +
           ", 'Radiographie'" + Stamps(c.attachments));

  // The patients' records.
  Fill(*tx, "patient_allergies", c.allergies,
       "uuid, patient_uuid, allergen, reaction, severity, created_at, updated_at",
       Id(2025) + ", " + patient + ", 'Allergen ' || i, 'Urticaire', 'moderate'" +
           Stamps(c.allergies));
  Fill(*tx, "patient_conditions", c.conditions,
       "uuid, patient_uuid, condition, status, diagnosed_at, notes, created_at, updated_at",
       Id(2026) + ", " + patient + ", 'Hypertension arterielle', 'active', '2024-05-01', "
                                   "'Sous traitement'" + Stamps(c.conditions));
  // There are fewer contacts than patients, so a patient has one contact or none, and the odd rows
  // are the primary ones.
  Fill(*tx, "patient_emergency_contacts", c.contacts,
       "uuid, patient_uuid, full_name, relationship, phone, is_primary, created_at, updated_at",
       Id(2027) + ", " + patient + ", 'Contact ' || i, 'spouse', '0555 12 34 56', i % 2" +
           Stamps(c.contacts));
  Fill(*tx, "patient_medical_history", c.history,
       "uuid, patient_uuid, type, title, event_date, description, created_at, updated_at",
       Id(2028) + ", " + patient + ", 'surgery', 'Appendicectomie', '2019-06-12', "
                                   "'Sans complication'" + Stamps(c.history));
  // 15,000 rows over 10,000 patients: the first 5,000 patients have two vaccinations.
  Fill(*tx, "patient_vaccinations", c.vaccinations,
       "uuid, patient_uuid, vaccine_name, brand, lot_number, dose_number, route, "
       "administered_at, next_dose_due_at, practitioner_uuid, created_at, updated_at",
       Id(2029) + ", " + patient +
           ", 'DTCoq', 'Infanrix', 'L' || i, i % 3 + 1, 'IM', '2025-03-01', '2025-09-01', 'dr'" +
           Stamps(c.vaccinations));
  Fill(*tx, "patient_medications", c.medications,
       "uuid, patient_uuid, drug_name, dosage, frequency, route, started_at, status, "
       "is_chronic, practitioner_uuid, prescription_uuid, created_at, updated_at",
       Id(2030) + ", " + patient + ", 'Amlodipine', '5 mg', '1 par jour', 'orale', substr(" +
           Stamp(c.medications) + ", 1, 10), 'active', 1, 'dr', " +
           parent(2017, c.prescriptions) + Stamps(c.medications));
  // The member number is a multiple of i padded to twelve digits, so no two enrolments share one.
  Fill(*tx, "patient_convention_enrollments", c.enrolments,
       "uuid, patient_uuid, convention_uuid, member_number, enrolled_at, created_at, updated_at",
       Id(2031) + ", " + patient + ", " + parent(2004, c.conventions) +
           ", printf('%012d', i * 7919), substr(" + Stamp(c.enrolments) + ", 1, 10)" +
           Stamps(c.enrolments));
  // At 1,000 rows this is the smallest of the kinds that still fill several pages: five pages of
  // 200. The run takes its number of full rounds from this count.
  Fill(*tx, "waitlist", c.waiting,
       "uuid, patient_uuid, practitioner_uuid, priority, reason, last_contacted_at, "
       "contact_attempts, created_at, updated_at",
       Id(2032) + ", " + patient + ", 'dr', 'routine', 'Controle', " + Stamp(c.waiting) +
           ", i % 4" + Stamps(c.waiting));
  // The dedupe key is built from i, so no notification can be taken for a repeat of another.
  Fill(*tx, "notifications", c.notifications,
       "uuid, type, severity, patient_uuid, patient_name, entity_type, entity_uuid, dedupe_key, "
       "created_at, updated_at",
       Id(2033) + ", 'missed_appointment', 'warning', " + patient + ", 'Prenom Nom', "
                  "'appointment', " + parent(2010, c.appointments) + ", 'missed:' || i" +
           Stamps(c.notifications));
  // Files removed over the years: rows no station holds any more.
  Fill(*tx, "sync_deletions", c.deletions, "entity_type, entity_uuid, deleted_at, created_at",
       "'uploads', " + Id(2034) + ", " + Stamp(c.deletions) + ", " + Stamp(c.deletions));
  // Until here nothing is visible to other connections, so a station never starts its rounds on
  // half a clinic.
  Must(tx->Commit());
}

std::int64_t Count(database::Pool& pool, std::string_view sql) {
  auto n = models::QueryOne<std::int64_t>(pool, sql);
  Must(n);
  return *n;
}

// The rows every kind's feed carries, per table.
std::map<std::string, std::int64_t> FeedRows(database::Pool& pool) {
  // Uses the engine's own list of tables and conditions, so the bench counts what the feeds carry
  // and follows along when a kind is added.
  std::map<std::string, std::int64_t> out;
  for (const auto& t : sync::FeedTargets()) {
    out[std::string(t.table)] =
        Count(pool, fmt::format("SELECT COUNT(*) FROM {}{}", t.table,
                                t.condition.empty() ? "" : " WHERE " + std::string(t.condition)));
  }
  return out;
}

// The rows still behind the push cursors.
std::int64_t Unpushed(database::Pool& pool) {
  // Runs each feed's own statement from the place its push cursor has reached and counts what is
  // left. Zero is the sign that the first push has drained.
  models::Queries q(pool);
  std::int64_t behind = 0;
  for (const auto& t : sync::FeedTargets()) {
    auto cursor = sync::PushCursorValue(q, t.table);
    Must(cursor);
    auto n = models::QueryOne<std::int64_t>(
        pool, fmt::format("SELECT COUNT(*) FROM ({})", sync::FeedStatement(t, "1")),
        cursor->time, cursor->row, std::int64_t(-1));
    Must(n);
    behind += *n;
  }
  return behind;
}

// Rows of the first station the second has not yet, per table (the deletion records are
// carried out, not kept, so they are left out); and the holds waiting.
std::int64_t Missing(const std::map<std::string, std::int64_t>& source, database::Pool& pool,
                     std::string* which = nullptr) {
  // Shortfalls are added up per table, and a surplus in one table does not hide a gap in another:
  // 5 rows short here and 3 too many there make 5. With `which` given, the tables concerned are
  // named in it for the report.
  std::int64_t missing = 0;
  for (const auto& [table, n] : FeedRows(pool)) {
    if (table == "sync_deletions") continue;
    // Both maps come from the same list of feeds, so the table is present in `source`; at() would
    // throw otherwise.
    const std::int64_t short_by = source.at(table) - n;
    if (short_by > 0) {
      missing += short_by;
      if (which) *which += fmt::format(" {} {}", table, short_by);
    }
  }
  return missing;
}

// The pull counts as finished when this is zero as well, not merely when the rows are there.
std::int64_t Holds(database::Pool& pool) {
  return Count(pool, "SELECT COUNT(*) FROM sync_pull_holds");
}

// Remembers whether any target was missed. Mark returns the text for the end of a printed line and
// sets the flag, which is never cleared and changes the closing message, not the exit status.
struct Verdict {
  bool missed = false;
  std::string Mark(bool met) {
    if (!met) missed = true;
    return met ? "" : "  <-- MISSED";
  }
};

// `times` holds one wall and one processor sample per round, in the order they ran, so their
// number equals `count`.
struct Rounds {
  bench::Times times;
  int count = 0;
};

// Returns 2 for an unknown store name; 1 without a private network, when a round fails, when too
// few blobs are sent, or when a round limit or the completeness of the pull is broken; and 0
// otherwise, even with a timed target missed.
int Run(const std::string& store, int scale) {
  if (!testing::CloudNetworkProblem().empty()) {
    fmt::print(stderr, "no private network: {}\n", testing::CloudNetworkProblem());
    return 1;
  }
  // Atomic because log lines can come from the pushing thread and from the main thread.
  std::atomic<int> sync_lines = 0;
  log::SetSink([&](std::string_view line) {
    if (line.find("sync: ") == std::string_view::npos) return;
    // Prints the first 20 sync lines and goes on counting, so that the total can be given near the
    // end without flooding the output.
    if (++sync_lines <= 20) fmt::print(stderr, "{}\n", line);
  });

  // Declared before the service that uses its database, so that it is destroyed later. It stays
  // empty for the sqlite store.
  std::unique_ptr<cloud::testing::PostgresServer> postgres;
  testing::CloudService::Options options;
  if (store == "postgres") {
    auto server = cloud::testing::PostgresServer::Start();
    Must(server);
    postgres = std::move(*server);
    auto uri = postgres->CreateDatabase();
    Must(uri);
    options.store_url = *uri;
  } else if (store != "sqlite") {
    fmt::print(stderr, "store: sqlite or postgres, not {}\n", store);
    return 2;
  }
  auto service = testing::CloudService::Start(options);
  Must(service);
  auto account = (*service)->CreateAccount();
  Must(account);

  // Both stations on the program's own storage.
  auto first_db = database::testing::TestDatabase::CreateEncrypted();
  Must(first_db);
  auto second_db = database::testing::TestDatabase::CreateEncrypted();
  Must(second_db);
  auto start = [&](database::testing::TestDatabase& db, std::string installation,
                   bool with_images = false) {
    // The stations made here share the account and differ in installation id, database and image
    // store. `database` keeps a pointer, so the database objects are declared before their
    // stations and outlive them.
    testing::EngineStation::Options o;
    o.installation_id = std::move(installation);
    o.database = &db;
    o.with_images = with_images;
    o.kinds = [](sync::KindRegistry& kinds) { Must(sync::RegisterKinds(kinds)); };
    auto s = testing::EngineStation::Start(**service, *account, std::move(o));
    Must(s);
    return std::move(*s);
  };
  auto first = start(**first_db, "inst-front");
  auto second = start(**second_db, "inst-back");

  const Counts counts = Counts::Scaled(scale);
  const auto fill_start = std::chrono::steady_clock::now();
  FillClinic(first->pool(), counts);
  // The second station gets the drug catalogue and nothing else of the clinic; the rest has to
  // arrive through the pull.
  FillCatalogue(second->pool(), counts);
  // The rows the schema and the fill stamp with the present (the seeded grants, the
  // patients) are behind the stations' clocks, as on a station that has run a while: a push
  // cursor never passes the station's own clock.
  Must((*service)->MoveClock(std::chrono::hours(1)));
  // Both stations move by the same hour as the service, so the three clocks stay in step.
  first->clock().Advance(std::chrono::hours(1));
  second->clock().Advance(std::chrono::hours(1));
  // What the pull must bring over, counted before the push. The patient saves later on change
  // existing rows and add none, so these numbers stay right.
  const auto source = FeedRows(first->pool());
  std::int64_t total = 0;
  for (const auto& [table, n] : source) total += n;
  fmt::print("a whole clinic ({} store, scale 1/{}): {} rows over {} kinds, filled in {:.0f} s\n",
             store, scale, total, source.size(),
             std::chrono::duration<double>(std::chrono::steady_clock::now() - fill_start).count());
  // Shows the heading before the long push starts, even when the output goes to a pipe or a file.
  std::fflush(stdout);

  // Rounds back to back until `done`; every round timed, none may fail.
  std::atomic<int> rounds_run = 0;
  // Tests `done` before each round and outside the timing, so the counting queries do not weigh on
  // the figures. A failed round returns nothing. Reaching the ceiling returns the rounds so far,
  // and their count is then over the limit, which fails the run at the end.
  auto drive = [&](testing::EngineStation& s, auto done) -> std::optional<Rounds> {
    Rounds out;
    while (!done() && out.count < kRoundCeiling) {
      // Tells the saving thread how far the push has come.
      rounds_run = out.count;
      bool ok = true;
      // Timed for a single run, so each round becomes a sample of its own.
      auto t = bench::Timed(1, [&](int) { ok = s.engine().tick(); });
      if (!ok) {
        fmt::print(stderr, "round {} failed\n", out.count + 1);
        return std::nullopt;
      }
      out.times.wall.push_back(t.wall[0]);
      out.times.cpu.push_back(t.cpu[0]);
      ++out.count;
      if (out.count % 50 == 0) {
        fmt::print(stderr, "  {} rounds\n", out.count);
      }
    }
    return out;
  };
  // The rounds in which every kind of a thousand rows or more still moves a full page: the
  // first five, while the waiting list, the smallest of them, drains.
  auto full = [](const Rounds& r, int n) {
    // Takes the first n rounds, or as many as there were when the run ended sooner.
    bench::Times t;
    const int k = std::min<int>(n, r.count);
    t.wall.assign(r.times.wall.begin(), r.times.wall.begin() + k);
    t.cpu.assign(r.times.cpu.begin(), r.times.cpu.begin() + k);
    return t;
  };
  // 1,000 waiting rows at 200 a page give the five rounds. At scale 10 the division gives 0, and
  // the floor of one round keeps the median from having no samples.
  const int full_rounds = std::max(1, counts.waiting / 200);

  // A patient's save on the station, idle and then while the first push runs on it.
  routes::patients::PatientService patients(first->pool());
  // The first employee of the fill: kind 2001, row 0.
  const std::string actor = "00000000-0000-7000-2001-000000000000";
  // Saves an existing patient again. The number i goes into the phone number, so each save really
  // changes the row, while the patient repeats after the last one.
  auto save = [&](int i) {
    routes::patients::UpsertPatientRequest r;
    r.uuid = bench::Uuid(1, i % counts.patients);
    r.first_name = fmt::format("Prenom{}", i % counts.patients);
    r.last_name = "Nom";
    r.phone_number = fmt::format("06{:08}", i);
    const auto answer = patients.CreateOrUpdatePatient(r, actor);
    if (!answer.success) {
      fmt::print(stderr, "patient save failed: {} {}\n", answer.message, answer.error);
      std::exit(1);
    }
  };
  // The baseline, taken before the pushing thread exists. It uses the numbers 0 to 29.
  const auto idle_saves = bench::Timed(30, save);

  Verdict verdict;
  // Cleared by the pushing thread when its rounds are over, which ends the saving loop.
  std::atomic<bool> pushing = true;
  // Written by the pushing thread and read by this one after the join, so it needs no lock.
  std::optional<Rounds> push;
  std::thread pusher([&] {
    push = drive(*first, [&] { return Unpushed(first->pool()) == 0; });
    pushing = false;
  });
  // The saving thread's own processor time tells waiting from working.
  auto thread_ms = [] {
    // This clock covers the calling thread alone, so the work of the push going on beside it stays
    // out of the save's figure.
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000 + double(ts.tv_nsec) / 1e6;
  };
  // Saves only in the first half of the push: the versions saved last must still drain
  // within the push's rounds, which count the clinic's rows.
  const int push_limit = (counts.prescription_items + 199) / 200;
  bench::Times busy_saves;
  // Goes on from 30, after the idle saves, so phone numbers do not repeat. The saving stops at
  // half the expected rounds, 187 of 375 at full scale, or earlier when the push ends.
  for (int i = 30; pushing && rounds_run < push_limit / 2; ++i) {
    const double cpu = thread_ms();
    auto t = bench::Timed(1, [&](int) { save(i); });
    busy_saves.wall.push_back(t.wall[0]);
    // Takes the place of the processor time that Timed measured; the wall time is kept from it.
    busy_saves.cpu.push_back(thread_ms() - cpu);
    // The pause spreads the saves over the push, so that they sample it without becoming a load
    // themselves.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  pusher.join();
  // The join comes first even when a round failed, since a thread that is still joinable must not
  // be destroyed.
  if (!push) return 1;
  const auto push_full = full(*push, full_rounds);
  // The target is held against the full rounds alone. Later rounds carry fewer rows as the kinds
  // run dry and would pull the median down, so the figure over all rounds is printed as
  // information.
  const double push_median = bench::Median(push_full.wall);
  fmt::print("first push, full rounds (the first {}): {}{}\n", push_full.wall.size(),
             push_full.Say("target at most 2000 ms"), verdict.Mark(push_median <= 2000));
  fmt::print("first push, every round: {}\n", push->times.Say("information"));
  fmt::print("first push drained in {} rounds (target at most {}){}\n", push->count, push_limit,
             verdict.Mark(push->count <= push_limit));
  const double idle_save = bench::Median(idle_saves.wall);
  const double busy_save = bench::Median(busy_saves.wall);
  // An idle median of 5.00 ms allows 6.00 ms here. The save meets the push on the same database,
  // so the difference shows what it waits for the push.
  fmt::print("a patient saved during the first push: median {:.2f} ms wall over {} saves, idle "
             "{:.2f} ms (target at most 20% above idle: {:.2f} ms){}\n",
             busy_save, busy_saves.wall.size(), idle_save, idle_save * 1.2,
             verdict.Mark(busy_save <= idle_save * 1.2));
  fmt::print("  of which on the saving thread's processor: median {:.2f} ms, slowest save "
             "{:.1f} ms\n",
             bench::Median(busy_saves.cpu),
             *std::max_element(busy_saves.wall.begin(), busy_saves.wall.end()));

  std::string short_of;
  // The order of the two tests matters for cost alone: the holds are counted once no row is
  // missing.
  auto pull = drive(*second, [&] {
    return Missing(source, second->pool()) == 0 && Holds(second->pool()) == 0;
  });
  if (!pull) return 1;
  // Taken straight after the pull, before the settling rounds below can move the second station's
  // push cursors.
  const std::int64_t echoed = Unpushed(second->pool());
  const auto pull_full = full(*pull, full_rounds);
  const double pull_median = bench::Median(pull_full.wall);
  // Counted again because the rounds can also have ended at the ceiling; this call names the
  // tables that are short.
  const std::int64_t missing = Missing(source, second->pool(), &short_of);
  const std::int64_t holds = Holds(second->pool());
  fmt::print("first pull, full rounds (the first {}): {}{}\n", pull_full.wall.size(),
             pull_full.Say("target at most 2000 ms"), verdict.Mark(pull_median <= 2000));
  fmt::print("first pull, every round: {}\n", pull->times.Say("information"));
  // Multiplies before dividing, as a whole-number ratio of the two constants would be 1. Full
  // scale gives 400; at scale 10 the push limit of 38 gives 40.
  const int pull_limit = push_limit * kPullRoundLimit / kPushRoundLimit;
  fmt::print("first pull ended in {} rounds with {} holds and {} rows missing{} (target at most "
             "{} rounds, no hold){}\n",
             pull->count, holds, missing, short_of, pull_limit,
             verdict.Mark(pull->count <= pull_limit && holds == 0 && missing == 0));

  fmt::print("  the second station's feeds then hold {} pulled rows its push has not passed "
             "(information)\n", echoed);

  // Quiet rounds on the whole database, after a few that settle what the other sent.
  for (auto* s : {first.get(), second.get()}) {
    // Three rounds on the first station, then three on the second, so that the rows changed during
    // the push and the pulled ones are dealt with before the quiet rounds are timed.
    for (int i = 0; i < 3; ++i) s->engine().tick();
  }
  // A failed round ends the process, so a round that gave up early cannot pass for a quiet one.
  auto quiet = bench::Timed(20, [&](int) {
    if (!first->engine().tick()) std::exit(1);
  });
  fmt::print("quiet round on the whole clinic: {}{}\n",
             quiet.Say("target at most 50 ms wall, 20 ms station processor"),
             verdict.Mark(bench::Median(quiet.wall) <= 50 && bench::Median(quiet.cpu) <= 20));
  // The blobs of one round, on a third station of the account with an image store.
  auto images_db = database::testing::TestDatabase::Create();
  Must(images_db);
  auto images = start(**images_db, "inst-images", /*with_images=*/true);
  // 200 uploads at ten a round fill the 20 rounds asked for exactly. An empty result means that
  // fewer blobs were sent than that, which fails the run.
  const auto blob_rounds = bench::TimeBlobRounds(*images, *account, 200, 20);
  if (blob_rounds.empty()) return 1;
  const double blob_median = bench::Median(blob_rounds);
  fmt::print("blob round of ten 200 KB images: median {:.1f} ms wall (target at most 1500 ms), "
             "slowest {:.1f} ms ({} rounds){}\n",
             blob_median, *std::max_element(blob_rounds.begin(), blob_rounds.end()),
             blob_rounds.size(), verdict.Mark(blob_median <= 1500));
  // Rounds up: 8,000 uploads are 800 rounds, and 8,001 would be 801.
  fmt::print("  the clinic's {} images at {} a round: {} rounds (information)\n", counts.uploads,
             sync::kBlobsPerRound, (counts.uploads + 9) / 10);
  if (sync_lines > 20) {
    fmt::print(stderr, "({} sync log lines, the first 20 shown)\n", sync_lines.load());
  }

  // The round counts are the hard limits; a missed time is reported, and marked above.
  if (push->count > push_limit || pull->count > pull_limit || holds != 0 || missing != 0) {
    fmt::print("FAILED: the first sync took more rounds than it may, or left rows behind\n");
    return 1;
  }
  // A missed time changes this sentence and not the exit status, so a slow machine does not fail
  // the run by its timings.
  fmt::print("{}\n", verdict.missed ? "round counts within their limits; a timed target missed"
                                    : "every figure within its target");
  return 0;
}

}  // namespace
}  // namespace norvessa

int main(int argc, char** argv) {
  const std::string store = argc > 1 ? argv[1] : "sqlite";
  // Text that is not a number reads as 0 and is raised to 1, the full clinic, so the scale is
  // never a zero divisor.
  const int scale = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
  return norvessa::Run(store, scale);
}
