// What the records of a visit cost a station per round on a whole clinic's database (the
// counts below), on the encrypted storage the program uses: preparing a full page (200
// rows) of each kind's push, a prescription item's with its drug reference, and applying a
// page of 200 pulled records of each kind, once each newer than the station's copy
// (written) and once each older (not written: the local read, the no-news check and the
// conflict logged).
//
//   sync_visit_kinds_bench [rounds (30)] [one kind's push key (all)]

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/common/busy_clinic.h"
#include "bench/common/timed_runs.h"
#include "core/base/clock.h"
#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"
#include "modules/sync/kinds/consultation_attachments.h"
#include "modules/sync/kinds/documents.h"
#include "modules/sync/kinds/lab_request_items.h"
#include "modules/sync/kinds/lab_requests.h"
#include "modules/sync/kinds/patient_convention_enrollments.h"
#include "modules/sync/kinds/patient_medications.h"
#include "modules/sync/kinds/prescription_items.h"
#include "modules/sync/kinds/prescriptions.h"
#include "modules/sync/kinds/visit_services.h"

namespace norvessa {
namespace {

// The whole clinic's counts.
constexpr int kPatients = 10000;
// Later tables rebuild parent ids from a bare index, so the counts depend on each other.
// Consultations are inserted inside the appointments loop and cannot outnumber them.
// Prescriptions, lab requests, documents and attachments must not outnumber consultations, nor
// medications prescriptions, nor enrollments patients. A count raised past its parent's gives rows
// that name a parent never inserted.
constexpr int kAppointments = 50000;
constexpr int kConsultations = 40000;
constexpr int kVisitServices = 60000;
constexpr int kPrescriptions = 25000;
constexpr int kPrescriptionItems = 75000;
constexpr int kCatalogueDrugs = 3000;
constexpr int kManualDrugs = 60;
constexpr int kLabRequests = 8000;
constexpr int kLabRequestItems = 30000;
constexpr int kDocuments = 10000;
constexpr int kAttachments = 5000;
constexpr int kMedications = 12000;
constexpr int kEnrollments = 2000;

using bench::Timed;

// Spreads rows over 365 days and the hours 07 to 16. For i = 125 the day is DayBefore(125), the
// hour 7 + 5 = 12, the minute 5 and the second 125 / 60 = 2, so the time reads T12:05:02.000Z. The
// numbers used repeat only after 262,800 rows, well above the largest table here.
std::string At(int i) {
  return fmt::format("{}T{:02}:{:02}:{:02}.000Z", bench::DayBefore(i % 365), 7 + i % 10, i % 60,
                     i / 60 % 60);
}

// Nothing is looked up while seeding: the first argument of Uuid is a number per table (2 for
// appointments, 6 for consultations) and the second the row's index, so a child names its parent
// by giving the same pair again. Parents are inserted before the rows that name them.
void InsertClinic(database::Tx& tx) {
  using bench::Must;
  using bench::Uuid;
  bench::InsertBusyClinicPatients(tx, kPatients);
  Must(models::Exec(tx,
                    "INSERT INTO conventions (uuid, name, payer_type) VALUES ('cnas', 'CNAS', "
                    "'cnas'), ('casnos', 'CASNOS', 'casnos')"));
  Must(models::Exec(tx,
                    "INSERT INTO services (uuid, slug, name, category, price) VALUES "
                    "('consult', 'consultation', 'Consultation', 'consultation', 1500), "
                    "('nfs', 'nfs', 'NFS', 'lab', 800)"));
  // With 50,000 appointments over 10,000 patients, each patient index comes round five times:
  // patient 3 has appointments 3, 10003, 20003, 30003 and 40003.
  for (int i = 0; i < kAppointments; ++i) {
    const std::string at = At(i);
    const std::string patient = Uuid(1, i % kPatients);
    Must(models::Exec(tx,
                      "INSERT INTO appointments (uuid, patient_uuid, practitioner_uuid, "
                      "scheduled_at, status, created_at, updated_at) "
                      "VALUES (?, ?, 'dr', ?, 'completed', ?, ?)",
                      Uuid(2, i), patient, at, at, at));
    // The first 40,000 appointments get a consultation with the same index, patient and time; the
    // last 10,000 have none. Later loops rely on consultation i belonging to patient i %
    // kPatients.
    if (i < kConsultations) {
      Must(models::Exec(tx,
                        "INSERT INTO consultations (uuid, patient_uuid, appointment_uuid, "
                        "practitioner_uuid, consultation_date, motif, created_at, updated_at) "
                        "VALUES (?, ?, ?, 'dr', ?, 'Fievre', ?, ?)",
                        Uuid(6, i), patient, Uuid(2, i), at.substr(0, 10), at, at));
    }
  }
  // The 60,000 lines wrap round the 50,000 appointments, so the first 10,000 appointments carry
  // two. Every third line is the lab test and the others the consultation; the four i % 3 choices
  // must stay in step, or a line's name, category and price would no longer match its service.
  for (int i = 0; i < kVisitServices; ++i) {
    const std::string at = At(i);
    Must(models::Exec(tx,
                      "INSERT INTO visit_services (uuid, appointment_uuid, service_uuid, name, "
                      "category, unit_price, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, "
                      "?, ?)",
                      Uuid(10, i), Uuid(2, i % kAppointments), i % 3 ? "consult" : "nfs",
                      i % 3 ? "Consultation" : "NFS", i % 3 ? "consultation" : "lab",
                      i % 3 ? 1500.0 : 800.0, at, at));
  }
  // Prescription i hangs on consultation i, and both work out the patient as i % kPatients, so the
  // two rows agree. The year in the number alternates while the index keeps it unique: i = 7 gives
  // ORD-2026-000007.
  for (int i = 0; i < kPrescriptions; ++i) {
    const std::string at = At(i);
    Must(models::Exec(tx,
                      "INSERT INTO prescriptions (uuid, consultation_uuid, patient_uuid, "
                      "practitioner_uuid, ordonnance_number, place, prescribed_at, "
                      "overall_duration, diagnosis, patient_age, weight, created_at, "
                      "updated_at) VALUES (?, ?, ?, 'dr', ?, 'Alger', ?, '7 jours', "
                      "'Angine erythemateuse', 34, '71', ?, ?)",
                      Uuid(11, i), Uuid(6, i), Uuid(1, i % kPatients),
                      fmt::format("ORD-{:04}-{:06}", 2025 + i % 2, i), at, at, at));
  }
  // The national catalogue's drugs and the clinic's own; a line names one of either, or
  // none (one line in fifty).
  for (int i = 0; i < kCatalogueDrugs + kManualDrugs; ++i) {
    // Indexes 0 to 2999 are catalogue drugs with a catalog_id such as DZ-000042; 3000 to 3059 are
    // the clinic's own, with a null catalog_id and is_manual 1.
    const bool manual = i >= kCatalogueDrugs;
    Must(models::Exec(
        tx,
        "INSERT INTO drugs (uuid, catalog_id, dci, brand, form, is_manual, search) "
        "VALUES (?, ?, ?, ?, 'comprime', ?, ?)",
        Uuid(19, i),
        manual ? std::optional<std::string>() : std::optional(fmt::format("DZ-{:06}", i)),
        fmt::format("DCI {}", i), fmt::format("Marque {}", i), manual ? 1 : 0,
        fmt::format("dci {} marque {}", i, i)));
  }
  for (int i = 0; i < kPrescriptionItems; ++i) {
    const std::string at = At(i);
    const int drug = i * 7919 % (kCatalogueDrugs + kManualDrugs);
    Must(models::Exec(tx,
                      "INSERT INTO prescription_items (uuid, prescription_uuid, drug_uuid, dci, "
                      "brand, form, strength, quantity, dose, morning, evening, meal_timing, "
                      "duration, sort_order, created_at, updated_at) VALUES (?, ?, ?, ?, ?, "
                      "'comprime', '500 mg', 2, '1 cp', 1, 1, 'after', '7 jours', ?, ?, ?)",
                      Uuid(20, i), Uuid(11, i % kPrescriptions),
                      i % 50 == 0 ? std::optional<std::string>() : std::optional(Uuid(19, drug)),
                      fmt::format("DCI {}", drug), fmt::format("Marque {}", drug), i % 3, at, at));
  }
  for (int i = 0; i < kLabRequests; ++i) {
    const std::string at = At(i);
    Must(models::Exec(tx,
                      "INSERT INTO lab_requests (uuid, request_number, consultation_uuid, "
                      "patient_uuid, practitioner_uuid, requested_at, clinical_info, urgent, "
                      "created_at, updated_at) VALUES (?, ?, ?, ?, 'dr', ?, 'Bilan annuel', ?, "
                      "?, ?)",
                      Uuid(12, i), fmt::format("LAB-{:06}", i), Uuid(6, i), Uuid(1, i % kPatients),
                      at, i % 10 == 0 ? 1 : 0, at, at));
  }
  // 30,000 items over 8,000 requests: the first 6,000 requests get four items and the rest three.
  for (int i = 0; i < kLabRequestItems; ++i) {
    const std::string at = At(i);
    Must(models::Exec(tx,
                      "INSERT INTO lab_request_items (uuid, lab_request_uuid, service_uuid, "
                      "name, category, result_text, resulted_at, created_at, updated_at) "
                      "VALUES (?, ?, 'nfs', 'NFS', 'hematology', ?, ?, ?, ?)",
                      Uuid(13, i), Uuid(12, i % kLabRequests),
                      "Globules blancs 7,2 G/L; hemoglobine 13,8 g/dL", at, at, at));
  }
  // The body is 600 bytes of plain text, so each document row carries some weight through storage
  // and the wire form.
  for (int i = 0; i < kDocuments; ++i) {
    const std::string at = At(i);
    Must(models::Exec(tx,
                      "INSERT INTO documents (uuid, document_number, patient_uuid, "
                      "practitioner_uuid, consultation_uuid, doc_type, title, body, issued_at, "
                      "created_at, updated_at) VALUES (?, ?, ?, 'dr', ?, 'certificate', "
                      "'Certificat medical', ?, ?, ?, ?)",
                      Uuid(14, i), fmt::format("DOC-{:06}", i), Uuid(1, i % kPatients), Uuid(6, i),
                      std::string(600, 'b'), at, at, at));
  }
  // The upload goes in first because the attachment names it by the same index.
  for (int i = 0; i < kAttachments; ++i) {
    const std::string at = At(i);
    Must(models::Exec(tx,
                      "INSERT INTO uploads (uuid, filename, mime_type, size, created_at, "
                      "updated_at) VALUES (?, ?, 'application/pdf', 48213, ?, ?)",
                      Uuid(15, i), fmt::format("scan-{}.pdf", i), at, at));
    Must(models::Exec(tx,
                      "INSERT INTO consultation_attachments (uuid, consultation_uuid, "
                      "upload_uuid, label, created_at, updated_at) VALUES (?, ?, ?, "
                      "'Radiographie', ?, ?)",
                      Uuid(16, i), Uuid(6, i), Uuid(15, i), at, at));
  }
  // Medication i names prescription i, whose patient is also i % kPatients, so both rows point at
  // the same patient. The first 2,000 patients have two medications.
  for (int i = 0; i < kMedications; ++i) {
    const std::string at = At(i);
    Must(models::Exec(tx,
                      "INSERT INTO patient_medications (uuid, patient_uuid, drug_name, dosage, "
                      "frequency, route, started_at, status, is_chronic, practitioner_uuid, "
                      "prescription_uuid, created_at, updated_at) VALUES (?, ?, 'Amlodipine', "
                      "'5 mg', '1 par jour', 'orale', ?, 'active', 1, 'dr', ?, ?, ?)",
                      Uuid(17, i), Uuid(1, i % kPatients), at.substr(0, 10), Uuid(11, i), at, at));
  }
  // One enrollment each for the first 2,000 patients, odd indexes with cnas and even ones with
  // casnos. The member number is padded to twelve digits: i = 1 gives 000000007919.
  for (int i = 0; i < kEnrollments; ++i) {
    const std::string at = At(i);
    Must(models::Exec(tx,
                      "INSERT INTO patient_convention_enrollments (uuid, patient_uuid, "
                      "convention_uuid, member_number, enrolled_at, created_at, updated_at) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?)",
                      Uuid(18, i), Uuid(1, i), i % 2 ? "cnas" : "casnos",
                      fmt::format("{:012}", i * 7919), at.substr(0, 10), at, at));
  }
}

// A full page of the kind's push prepared; 200 pulled copies of its first rows applied,
// newer (written) and older (each a conflict). `marker` is a text key of the record that
// each run changes, so that no conflict is already open.
template <class Kind>
void BenchKind(sync::KindCall& call, std::string_view name, std::string_view marker, int rounds,
               std::string_view page_target, std::string_view only) {
  using Family = sync::Family<Kind>;
  using Traits = sync::KindTraits<Kind>;
  // The filter compares the kind's push key, not the name printed in the results. An empty filter
  // runs every kind; a key that matches none prints no figures, though the database has been built
  // by then.
  if (!only.empty() && only != Traits::kKind->push_key) return;
  // The size check sits inside the timed call and ends the program on a short page, so a printed
  // figure always stands for full pages.
  auto prepared = Timed(rounds, [&](int) {
    auto page = Family::PreparePush(call);
    bench::Must(page);
    if (page->rows.size() != sync::wire::kBatchRowLimit) {
      fmt::print(stderr, "{}: a page of {} rows\n", name, page->rows.size());
      std::exit(1);
    }
  });
  fmt::print("preparing a full page of {} (200 rows): {}\n", name, prepared.Say(page_target));

  // The cursor starts at the epoch, before the seeded times, so the feed begins with the kind's
  // first rows. Building the pulled copies from the station's own rows means every pulled id
  // already exists locally, which both the conflict and the overwrite runs need.
  auto stored = Traits::Feed(call.q, sync::PushCursor{"1970-01-01T00:00:00.000Z", 0}, 200);
  bench::Must(stored);
  std::vector<Json> copies;
  // Declared outside the loop, so the same lookups object is handed to ToWire for all 200 rows.
  sync::LookupsOf<Traits> lookups;
  for (const auto& row : *stored) {
    auto w = sync::family_detail::ToWire<Traits>(call.q, row, lookups);
    bench::Must(w);
    copies.push_back(jsonrec::ToJson(*w));
  }
  // Builds one pulled page from the stored copies, with the marker and the time replaced in every
  // record. It is called inside the timed lambdas below, so both apply figures include the
  // building of the page.
  auto page = [&](int round, std::string_view time) {
    sync::wire::PullKindResponse answer;
    // Each copy is taken by value: the changes and the move into the answer leave the originals
    // intact for the next round.
    for (Json copy : copies) {
      copy[std::string(marker)] = fmt::format("round {}", round);
      copy["updatedAt"] = std::string(time);
      answer.rows.push_back(std::move(copy));
    }
    answer.server_time = "2026-03-31T00:00:00.000Z";
    return answer;
  };
  // The fixed time in 2000 is older than the station's rows in every round, so only the marker
  // text changes from one round to the next.
  auto conflicts = Timed(rounds, [&](int i) {
    bench::Must(Family::ApplyPull(call, page(i, "2000-01-01T00:00:00.000Z")));
  });
  // The time must advance with the round, because a round that wrote its rows leaves them carrying
  // that time: round 7 sends 2030-01-01T00:00:07.000Z, which is newer than what round 6 left. With
  // one fixed time, later rounds would stop being newer and would measure something else.
  auto written = Timed(rounds, [&](int i) {
    bench::Must(Family::ApplyPull(call, page(i, fmt::format("2030-01-01T00:00:{:02}.000Z", i))));
  });
  fmt::print("applying 200 pulled {}, each older, a conflict: {}\n", name,
             conflicts.Say("target at most 60 ms"));
  fmt::print("applying 200 pulled {}, each newer and written: {}\n", name,
             written.Say("target at most 60 ms"));
}

int Run(int rounds, std::string_view only) {
  // Only log lines containing "sync: " are passed on, and to stderr, so the figures on stdout stay
  // separate from them.
  log::SetSink([](std::string_view line) {
    if (line.find("sync: ") != std::string_view::npos) fmt::print(stderr, "{}\n", line);
  });
  auto db = database::testing::TestDatabase::CreateEncrypted();
  bench::Must(db);
  database::Pool& pool = (*db)->pool();
  {
    // More than 325,000 rows go in under a single commit rather than one each. The enclosing block
    // ends the transaction object before the benches start working through the pool.
    auto tx = pool.BeginImmediate();
    bench::Must(tx);
    InsertClinic(*tx);
    bench::Must(tx->Commit());
  }
  models::Queries q(pool);
  // 1774915200000 ms is exactly 20,543 days after the epoch, midnight UTC on that date, and equals
  // the server_time the pulled pages carry. A fixed clock keeps the runs independent of the day
  // they are made.
  FakeClock clock(TimePoint{std::chrono::milliseconds(1774915200000)});  // 2026-03-31
  sync::KindCall call{q, clock};

  constexpr std::string_view kPage = "target at most 20 ms";
  // The third argument must be a text key of the kind's wire record, in the wire's spelling
  // (customLabel, not custom_label), because BenchKind overwrites it with a string. All kinds run
  // one after another on the same database.
  BenchKind<sync::kinds::VisitServices>(call, "visit services", "customLabel", rounds, kPage, only);
  BenchKind<sync::kinds::Prescriptions>(call, "prescriptions", "notes", rounds, kPage, only);
  BenchKind<sync::kinds::LabRequests>(call, "lab requests", "clinicalInfo", rounds, kPage, only);
  BenchKind<sync::kinds::Documents>(call, "documents", "title", rounds, kPage, only);
  BenchKind<sync::kinds::PatientConventionEnrollments>(call, "convention enrollments",
                                                       "memberNumber", rounds, kPage, only);
  BenchKind<sync::kinds::ConsultationAttachments>(call, "consultation attachments", "label", rounds,
                                                  kPage, only);
  BenchKind<sync::kinds::PatientMedications>(call, "patient medications", "notes", rounds, kPage,
                                             only);
  BenchKind<sync::kinds::LabRequestItems>(call, "lab request items", "resultText", rounds, kPage,
                                          only);
  // The page target is 30 ms here instead of 20, since each line is prepared together with its
  // drug reference.
  BenchKind<sync::kinds::PrescriptionItems>(call, "prescription items with their drugs",
                                            "instructions", rounds, "target at most 30 ms", only);
  return 0;
}

}  // namespace
}  // namespace norvessa

int main(int argc, char** argv) {
  // Arguments go by position, so a kind can be chosen only after a round count has been given.
  return norvessa::Run(argc > 1 ? std::atoi(argv[1]) : 30, argc > 2 ? argv[2] : "");
}
