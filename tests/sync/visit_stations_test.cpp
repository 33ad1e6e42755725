// A visit's records between two stations of one account through the real cloud service: a
// consultation's prescription and laboratory request arrive whole, children held until
// their parents come; a voided prescription replaces the older copy; a document whose
// yearly number the other station drew too stays held, visible, until the clash is gone.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/database/models/sync_pull_holds.h"
#include "core/helpers/timestamps.h"
#include "modules/sync/engine.h"
#include "modules/sync/holds.h"
#include "modules/sync/kinds/appointments.h"
#include "modules/sync/kinds/consultation_attachments.h"
#include "modules/sync/kinds/consultations.h"
#include "modules/sync/kinds/documents.h"
#include "modules/sync/kinds/lab_request_items.h"
#include "modules/sync/kinds/lab_requests.h"
#include "modules/sync/kinds/patient_convention_enrollments.h"
#include "modules/sync/kinds/patient_medications.h"
#include "modules/sync/kinds/patients.h"
#include "modules/sync/kinds/prescription_items.h"
#include "modules/sync/kinds/prescriptions.h"
#include "modules/sync/kinds/visit_services.h"
#include "tests/sync/harness.h"

namespace norvessa::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Runs two stations' sync engines in one process against a started cloud service and compares
// their databases by SQL. A test writes rows on one station with Exec, calls Tick there so that
// they go up, calls Tick on the other so that they come down, then reads the outcome with Value,
// HoldOf and the captured log. The order of Tick calls is therefore part of the scenario: moving
// one changes what the other station has seen. Row times are offsets back from a station's own
// clock, and their order decides which rows come first and which copy is newer.
constexpr std::string_view kPractitionerStamp = "2020-01-01T00:00:00.000Z";

// Given to both stations as their kinds option, so they sync the same set. Practitioners and drugs
// are not in the list; Station inserts those rows on either side itself. ASSERT_TRUE returns at
// the first refused registration, which is why this must stay a void function.
void VisitKinds(sync::KindRegistry& kinds) {
  ASSERT_TRUE(sync::RegisterKind<sync::kinds::Patients>(kinds));
  ASSERT_TRUE(sync::RegisterKind<sync::kinds::Appointments>(kinds));
  ASSERT_TRUE(sync::RegisterKind<sync::kinds::Consultations>(kinds));
  ASSERT_TRUE(sync::RegisterKind<sync::kinds::VisitServices>(kinds));
  ASSERT_TRUE(sync::RegisterKind<sync::kinds::Prescriptions>(kinds));
  ASSERT_TRUE(sync::RegisterKind<sync::kinds::LabRequests>(kinds));
  ASSERT_TRUE(sync::RegisterKind<sync::kinds::Documents>(kinds));
  ASSERT_TRUE(sync::RegisterKind<sync::kinds::PatientConventionEnrollments>(kinds));
  ASSERT_TRUE(sync::RegisterKind<sync::kinds::ConsultationAttachments>(kinds));
  ASSERT_TRUE(sync::RegisterKind<sync::kinds::PatientMedications>(kinds));
  ASSERT_TRUE(sync::RegisterKind<sync::kinds::LabRequestItems>(kinds));
  ASSERT_TRUE(sync::RegisterKind<sync::kinds::PrescriptionItems>(kinds));
}

// The tests dereference a_ and b_ unchecked. That holds because GoogleTest does not run a test
// body after a skip or a fatal failure in SetUp.
class VisitStationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A non-empty text is the reason the cloud network cannot be used here; the tests are then
    // skipped with it rather than failed.
    if (!CloudNetworkProblem().empty()) GTEST_SKIP() << CloudNetworkProblem();
    auto started = CloudService::Start();
    ASSERT_TRUE(started) << started.error().message;
    service_ = std::move(*started);
    auto account = service_->CreateAccount();
    ASSERT_TRUE(account) << account.error().message;
    account_ = *account;
    a_ = Station("inst-a");
    b_ = Station("inst-b");
    // Station reports a failed start with a non-fatal EXPECT and returns null, so this check is
    // what keeps a null station from reaching a test body.
    ASSERT_TRUE(a_ && b_);
  }
  // The stations go while the service they were started against still exists. GoogleTest calls
  // this after a skipped or failed SetUp too, where resetting an empty pointer does nothing.
  void TearDown() override {
    a_.reset();
    b_.reset();
  }

  // Returns null when the station does not start; a failed insert is recorded as a test failure
  // but the station is still returned. The installation id becomes part of the catalogue drug's
  // uuid: "inst-a" gives cat-inst-a and "inst-b" gives cat-inst-b, two uuids for the one
  // catalog_id CAT-1. Tests of prescription lines depend on that difference.
  std::unique_ptr<EngineStation> Station(const std::string& installation) {
    EngineStation::Options o;
    o.installation_id = installation;
    o.kinds = VisitKinds;
    auto s = EngineStation::Start(*service_, account_, std::move(o));
    EXPECT_TRUE(s) << s.error().message;
    if (!s) return nullptr;
    // Records name a practitioner both stations know, the same copy on each, the national
    // catalogue's drug CAT-1 under the station's own uuid, and a drug entered by hand that
    // has reached both.
    EXPECT_TRUE((*s)->Exec(
        fmt::format("INSERT INTO practitioners (uuid, full_name, created_at, updated_at) "
                    "VALUES ('dr', 'Dr H', '{0}', '{0}');"
                    "INSERT INTO drugs (uuid, catalog_id, dci, brand, is_manual) VALUES "
                    "('cat-{1}', 'CAT-1', 'AMOXICILLINE', 'Clamoxyl', 0), "
                    "('manual-1', NULL, 'SIROP', 'Sirop maison', 1)",
                    kPractitionerStamp, installation)));
    return std::move(*s);
  }
  // The larger `by` is, the older the stamp: Ago(s, seconds(30)) sorts before Ago(s, seconds(5)).
  static std::string Ago(EngineStation& s, milliseconds by) {
    return helpers::FormatISOTimestamp(s.clock().Now() - by);
  }
  // A patient, an appointment and its consultation made on `s` at `at`.
  static void Visit(EngineStation& s, const std::string& at) {
    // Rows go in parents first, since the later ones refer to the earlier. The ids p-1, a-1, c-1
    // and dr are fixed, and the tests' own inserts name them. A failure here leaves this helper
    // but not the calling test, which runs on already marked as failed.
    ASSERT_TRUE(s.Exec(fmt::format(
        "INSERT INTO patients (uuid, first_name, created_at, updated_at) VALUES ('p-1', 'Amina', "
        "'{0}', '{0}');"
        "INSERT INTO appointments (uuid, patient_uuid, practitioner_uuid, created_at, "
        "updated_at) VALUES ('a-1', 'p-1', 'dr', '{0}', '{0}');"
        "INSERT INTO consultations (uuid, patient_uuid, appointment_uuid, practitioner_uuid, "
        "consultation_date, created_at, updated_at) VALUES ('c-1', 'p-1', 'a-1', 'dr', "
        "'2026-01-02', '{0}', '{0}')",
        at)));
  }
  // Empty means either that no such hold exists or that the list could not be read. The second
  // case also records a failure, so a test expecting no hold cannot pass on a read error.
  static std::optional<models::SyncPullHold> HoldOf(EngineStation& s, const std::string& type,
                                                    const std::string& id) {
    auto holds = models::ListSyncPullHolds(s.pool());
    EXPECT_TRUE(holds) << holds.error().message;
    if (holds) {
      for (auto& h : *holds) {
        if (h.EntityType == type && h.EntityID == id) return h;
      }
    }
    return std::nullopt;
  }
  static void Tick(EngineStation& s) { ASSERT_TRUE(s.engine().tick()); }

  // Members are destroyed in reverse order, so the log capture declared first outlives the service
  // and both stations.
  SyncLogLines log_;
  std::unique_ptr<CloudService> service_;
  CloudAccount account_;
  std::unique_ptr<EngineStation> a_, b_;
};

// A first sync of a busy clinic: prescriptions and laboratory requests come a page at a
// time, so the consultation's prescription and request land in B's second round while their
// items came in the first. The items wait (not failed: the rounds were not caught up) and
// are written with their parents, each line naming B's own drug.
TEST_F(VisitStationsTest, AConsultationsRecordsArriveWholeWithChildrenHeldUntilTheirParents) {
  auto& a = *a_;
  auto& b = *b_;
  Visit(a, Ago(a, seconds(60)));
  // 200 earlier requests and prescriptions fill B's first page of each.
  for (int i = 0; i < 200; ++i) {
    // The stamps rise with i, from 50 s ago for i = 0 to 49.801 s ago for i = 199, and all are
    // older than the 10 s used for rx-1 and lr-1 below. Those two are thus row 201 of their kinds
    // and fall outside the first page.
    ASSERT_TRUE(a.Exec(fmt::format(
        "INSERT INTO lab_requests (uuid, request_number, patient_uuid, practitioner_uuid, "
        "requested_at, created_at, updated_at) VALUES ('old-{0}', 'LAB-2025-{0:04}', 'p-1', "
        "'dr', '{1}', '{1}', '{1}');"
        "INSERT INTO prescriptions (uuid, consultation_uuid, patient_uuid, practitioner_uuid, "
        "ordonnance_number, prescribed_at, created_at, updated_at) VALUES ('old-rx-{0}', 'c-1', "
        "'p-1', 'dr', 'ORD-2025-{0:04}', '{1}', '{1}', '{1}')",
        i, Ago(a, seconds(50) - milliseconds(i)))));
  }
  const std::string at = Ago(a, seconds(10));
  // The lines cover the cases checked on B: pi-1 names the catalogue drug by A's uuid, pi-2 the
  // hand-entered drug, pi-3 no drug at all; lri-1 has a result and lri-2 has none.
  ASSERT_TRUE(a.Exec(fmt::format(
      "INSERT INTO prescriptions (uuid, consultation_uuid, patient_uuid, practitioner_uuid, "
      "ordonnance_number, prescribed_at, diagnosis, created_at, updated_at) VALUES ('rx-1', "
      "'c-1', 'p-1', 'dr', 'ORD-2026-0001', '{0}', 'Angine', '{0}', '{0}');"
      "INSERT INTO patient_medications (uuid, patient_uuid, drug_name, practitioner_uuid, "
      "prescription_uuid, created_at, updated_at) VALUES ('med-1', 'p-1', 'Amoxicilline', 'dr', "
      "'rx-1', '{0}', '{0}');"
      "INSERT INTO lab_requests (uuid, request_number, consultation_uuid, patient_uuid, "
      "practitioner_uuid, requested_at, urgent, created_at, updated_at) VALUES ('lr-1', "
      "'LAB-2026-0001', 'c-1', 'p-1', 'dr', '{0}', 1, '{0}', '{0}');"
      "INSERT INTO lab_request_items (uuid, lab_request_uuid, name, category, result_text, "
      "resulted_at, created_at, updated_at) VALUES ('lri-1', 'lr-1', 'NFS', 'hematology', "
      "'Normale', '{0}', '{0}', '{0}'), ('lri-2', 'lr-1', 'CRP', 'biochemistry', NULL, NULL, "
      "'{0}', '{0}');"
      "INSERT INTO visit_services (uuid, appointment_uuid, name, category, unit_price, "
      "created_at, updated_at) VALUES ('vs-1', 'a-1', 'Consultation', 'consultation', 1500, "
      "'{0}', '{0}');"
      "INSERT INTO prescription_items (uuid, prescription_uuid, drug_uuid, dci, dose, duration, "
      "morning, evening, sort_order, created_at, updated_at) VALUES ('pi-1', 'rx-1', 'cat-inst-a', "
      "'AMOXICILLINE', '1 g', '7 jours', 1, 1, 0, '{0}', '{0}'), ('pi-2', 'rx-1', 'manual-1', "
      "'SIROP', '1 c', '5 jours', 0, 1, 1, '{0}', '{0}'), ('pi-3', 'rx-1', NULL, 'SERUM', '1 d', "
      "'3 jours', 1, 0, 2, '{0}', '{0}')",
      at)));
  // A holds 201 requests and 201 prescriptions, more than a page of 200. The second round lets the
  // last of each, rx-1 and lr-1, go up before B first pulls.
  Tick(a);
  Tick(a);

  Tick(b);
  EXPECT_EQ(b.Value("SELECT COUNT(*) FROM lab_requests"), "200");
  EXPECT_EQ(b.Value("SELECT COUNT(*) FROM prescriptions"), "200");
  // These are the six children of the two parents B still lacks: two items of lr-1, and three
  // lines and a medication of rx-1.
  for (auto [type, id] : {std::pair{"lab_request_items", "lri-1"},
                          {"lab_request_items", "lri-2"},
                          {"prescription_items", "pi-1"},
                          {"prescription_items", "pi-2"},
                          {"prescription_items", "pi-3"},
                          {"patient_medications", "med-1"}}) {
    auto hold = HoldOf(b, type, id);
    ASSERT_TRUE(hold) << id;
    EXPECT_EQ(hold->CaughtUpTries, 0) << "a round with a full page is not caught up";
  }
  Tick(b);

  // A NULL joined with || gives NULL, which group_concat leaves out, so without IFNULL the item
  // lri-2 would vanish from the text instead of showing as "-". The ordered subquery fixes the
  // sequence.
  EXPECT_EQ(b.Value("SELECT group_concat(uuid || ':' || IFNULL(result_text, '-'), ' ') FROM "
                    "(SELECT * FROM lab_request_items ORDER BY uuid)"),
            "lri-1:Normale lri-2:-");
  EXPECT_EQ(b.Value("SELECT consultation_uuid || ' ' || urgent FROM lab_requests "
                    "WHERE uuid = 'lr-1'"),
            "c-1 1");
  EXPECT_EQ(b.Value("SELECT consultation_uuid || ' ' || diagnosis FROM prescriptions "
                    "WHERE uuid = 'rx-1'"),
            "c-1 Angine");
  EXPECT_EQ(b.Value("SELECT prescription_uuid FROM patient_medications"), "rx-1");
  // A wrote cat-inst-a on pi-1 and B must show cat-inst-b, its own row for CAT-1. The two digits
  // are morning and evening: 1 and 1 give 11, 0 and 1 give 01, 1 and 0 give 10.
  EXPECT_EQ(b.Value("SELECT group_concat(uuid || ':' || IFNULL(drug_uuid, '-') || ':' || morning "
                    "|| evening, ' ') FROM (SELECT * FROM prescription_items ORDER BY sort_order)"),
            "pi-1:cat-inst-b:11 pi-2:manual-1:01 pi-3:-:10");
  // The price went in as the integer 1500 and reads back as 1500.0 because the column stores a
  // real number.
  EXPECT_EQ(b.Value("SELECT appointment_uuid || ' ' || unit_price FROM visit_services"),
            "a-1 1500.0");
  // Writing a held row must also remove its hold, and rows travelling one way must not count as
  // conflicts on either station.
  EXPECT_EQ(b.Value("SELECT COUNT(*) FROM sync_pull_holds"), "0");
  EXPECT_EQ(b.Value("SELECT COUNT(*) FROM sync_conflicts"), "0");
  EXPECT_EQ(a.Value("SELECT COUNT(*) FROM sync_conflicts"), "0");
  log_.Take();
}

// A prescription is never edited, only voided: the voided copy is newer and replaces B's.
TEST_F(VisitStationsTest, APrescriptionVoidedOnOneStationReplacesTheOthersOlderCopy) {
  auto& a = *a_;
  auto& b = *b_;
  const std::string made = Ago(a, seconds(30));
  Visit(a, made);
  ASSERT_TRUE(a.Exec(fmt::format(
      "INSERT INTO prescriptions (uuid, consultation_uuid, patient_uuid, practitioner_uuid, "
      "ordonnance_number, prescribed_at, created_at, updated_at) VALUES ('rx-1', 'c-1', 'p-1', "
      "'dr', 'ORD-2026-0001', '{0}', '{0}', '{0}')",
      made)));
  Tick(a);
  Tick(b);
  // B must hold the live copy first; otherwise the later checks would pass on a voided
  // prescription arriving for the first time, with nothing replaced.
  ASSERT_EQ(b.Value("SELECT IFNULL(voided_at, 'live') FROM prescriptions"), "live");
  Tick(b);  // B's copy goes back once, identical, and is settled

  const std::string voided = Ago(a, seconds(5));
  // updated_at moves together with voided_at, from 30 s ago to 5 s ago. Without that the voided
  // row would carry the same stamp as B's copy and would not be the newer one.
  ASSERT_TRUE(
      a.Exec(fmt::format("UPDATE prescriptions SET void_reason = 'Erreur de dosage', "
                         "voided_at = '{0}', updated_at = '{0}' WHERE uuid = 'rx-1'",
                         voided)));
  Tick(a);
  Tick(b);
  EXPECT_EQ(b.Value("SELECT void_reason || ' ' || voided_at || ' ' || updated_at FROM "
                    "prescriptions"),
            fmt::format("Erreur de dosage {0} {0}", voided));
  EXPECT_EQ(b.Value("SELECT COUNT(*) FROM sync_conflicts"), "0");
  // The log is not emptied earlier in this test, so this covers all the rounds: an ordinary
  // replacement logs nothing.
  EXPECT_TRUE(log_.Take().empty());
}

// Both stations drew DOC-2026-0001 in one window. A's document stays held on B with the
// store's reason, listed as failed after enough caught-up rounds; B's own is untouched; once
// B's is renumbered, A's is written in that round.
TEST_F(VisitStationsTest, ADocumentWhoseNumberIsTakenStaysHeldUntilTheClashIsGone) {
  auto& a = *a_;
  auto& b = *b_;
  const std::string made = Ago(a, seconds(60));
  Visit(a, made);
  Tick(a);
  Tick(b);  // the visit is on B too
  // The number is fixed in the statement, so calling this on both stations is what creates the
  // clash. The uuids differ, so these are two documents and not two copies of one.
  auto document = [&](EngineStation& s, const std::string& id, const std::string& title,
                      const std::string& at) {
    ASSERT_TRUE(s.Exec(fmt::format(
        "INSERT INTO documents (uuid, document_number, patient_uuid, practitioner_uuid, "
        "consultation_uuid, doc_type, title, body, issued_at, created_at, updated_at) VALUES "
        "('{0}', 'DOC-2026-0001', 'p-1', 'dr', 'c-1', 'certificate', '{1}', 'Repos', '{2}', "
        "'{2}', '{2}')",
        id, title, at)));
  };
  document(b, "doc-b", "Certificat B", Ago(b, seconds(40)));
  document(a, "doc-a", "Certificat A", Ago(a, seconds(30)));
  // A goes first so that doc-a is at the service when B pulls. A does not tick again in this test,
  // so whatever happens to doc-a later on B comes from B's own rounds.
  Tick(a);
  Tick(b);

  auto hold = HoldOf(b, "documents", "doc-a");
  ASSERT_TRUE(hold);
  // The hold must carry SQLite's own message, which names the column in the way.
  EXPECT_NE(hold->Reason.find("UNIQUE constraint failed: documents.document_number"),
            std::string::npos)
      << hold->Reason;
  EXPECT_EQ(b.Value("SELECT group_concat(uuid || ' ' || title || ' ' || document_number) FROM "
                    "documents"),
            "doc-b Certificat B DOC-2026-0001");
  auto lines = log_.Take();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("sync: failed to apply pulled document doc-a: "), std::string::npos)
      << lines[0];

  // With the round above, B has run one more round than the limit by the end. The count is
  // compared with GE, so the check does not depend on whether that first round was counted.
  for (std::int64_t i = 0; i < sync::kHoldCaughtUpTriesBeforeFailed; ++i) Tick(b);
  hold = HoldOf(b, "documents", "doc-a");
  ASSERT_TRUE(hold);
  EXPECT_GE(hold->CaughtUpTries, sync::kHoldCaughtUpTriesBeforeFailed);
  EXPECT_EQ(b.Value("SELECT COUNT(*) FROM documents"), "1");

  // Renumbering B's document frees DOC-2026-0001, and the fresh updated_at makes it a newer copy
  // of doc-b.
  ASSERT_TRUE(
      b.Exec(fmt::format("UPDATE documents SET document_number = 'DOC-2026-0002', "
                         "updated_at = '{}' WHERE uuid = 'doc-b'",
                         Ago(b, seconds(1)))));
  Tick(b);
  EXPECT_FALSE(HoldOf(b, "documents", "doc-a"));
  EXPECT_EQ(b.Value("SELECT group_concat(uuid || ' ' || title || ' ' || document_number, ', ') "
                    "FROM (SELECT * FROM documents ORDER BY uuid)"),
            "doc-a Certificat A DOC-2026-0001, doc-b Certificat B DOC-2026-0002");
  EXPECT_EQ(b.Value("SELECT COUNT(*) FROM sync_conflicts"), "0");
  log_.Take();
}

// A line whose drug row is gone on A (its foreign keys were off) is quarantined there with
// the reason; the other lines of the page reach the service and B.
TEST_F(VisitStationsTest, ALineWhoseDrugIsGoneIsQuarantinedAndTheOthersGo) {
  auto& a = *a_;
  auto& b = *b_;
  const std::string at = Ago(a, seconds(20));
  Visit(a, at);
  // Foreign keys go off just for the insert, since drug-gone has no row in drugs. SQLite does not
  // recheck existing rows when the setting comes back on, so pi-2 stays with its dangling
  // reference.
  ASSERT_TRUE(a.Exec(fmt::format(
      "INSERT INTO prescriptions (uuid, consultation_uuid, patient_uuid, practitioner_uuid, "
      "ordonnance_number, prescribed_at, created_at, updated_at) VALUES ('rx-1', 'c-1', 'p-1', "
      "'dr', 'ORD-2026-0001', '{0}', '{0}', '{0}');"
      "PRAGMA foreign_keys = OFF;"
      "INSERT INTO prescription_items (uuid, prescription_uuid, drug_uuid, dci, dose, duration, "
      "created_at, updated_at) VALUES ('pi-1', 'rx-1', 'cat-inst-a', 'AMOXICILLINE', '1 g', "
      "'7 jours', '{0}', '{0}'), ('pi-2', 'rx-1', 'drug-gone', 'X', '1', '1 j', '{0}', '{0}'), "
      "('pi-3', 'rx-1', 'manual-1', 'SIROP', '1 c', '5 jours', '{0}', '{0}');"
      "PRAGMA foreign_keys = ON",
      at)));
  Tick(a);
  // rfind with position 0 returns 0 just when the text starts with the prefix, so the underlying
  // error after the last colon may vary.
  EXPECT_EQ(a.Value("SELECT entity_uuid || ': ' || reason FROM sync_quarantine WHERE "
                    "entity_type = 'prescription_items'")
                .rfind("pi-2: resolving drug for prescription item pi-2: resolving drug "
                       "\"drug-gone\": ",
                       0),
            0u)
      << a.Value("SELECT reason FROM sync_quarantine");
  // The push mark reaches the stamp shared by all three lines, so the quarantined one does not
  // hold the kind back.
  EXPECT_EQ(a.Value("SELECT last_pushed_at FROM sync_state WHERE entity_type = "
                    "'prescription_items'"),
            at);

  Tick(b);
  EXPECT_EQ(b.Value("SELECT group_concat(uuid || ':' || drug_uuid, ' ') FROM (SELECT * FROM "
                    "prescription_items ORDER BY uuid)"),
            "pi-1:cat-inst-b pi-3:manual-1");
  // B holds nothing for pi-2: the line was stopped on A, so it is absent here rather than waiting.
  EXPECT_EQ(b.Value("SELECT COUNT(*) FROM sync_pull_holds"), "0");
  log_.Take();
}

}  // namespace
}  // namespace norvessa::testing
