/*
 * Tests how patients, appointments and consultations are converted, checked, applied, flagged and
 * fed, mostly against a real test database. The snapshot and wire tests need no database and
 * compare exact JSON. The others use a fixture that gives each test a new store with one
 * practitioner, apply records through the same functions the sync code uses, and then read the
 * columns back with SQL. Times are fixed strings, so each outcome follows from the values written
 * in the test.
 */
#include <gtest/gtest.h>

#include "core/base/log.h"
#include "core/database/models/sync_conflict_flags.h"
#include "core/database/testing/fixture.h"
#include "modules/sync/conflicts.h"
#include "modules/sync/kinds/appointments.h"
#include "modules/sync/kinds/consultations.h"
#include "modules/sync/kinds/patients.h"
#include "modules/sync/wire/batch.h"
#include "modules/sync/wire/json_value.h"

namespace norvessa::sync {
namespace {

// Gives each test its own database, a Queries over its pool and a practitioner for the records
// that must name one.
class CoreKindsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Log lines written while the database is being created are discarded.
    auto prev = log::SetSink([](std::string_view) {});
    auto db = database::testing::TestDatabase::Create();
    // Put back before the assertion, because a failed ASSERT returns from SetUp at once and would
    // leave the silent sink in place for later tests.
    log::SetSink(prev);
    ASSERT_TRUE(db) << db.error().message;
    db_ = std::move(*db);
    // Built here and not as a plain member, because it needs the pool of a database that exists
    // only from this point on.
    q_.emplace(db_->pool());
    auto practitioner = db_->InsertPractitioner();
    ASSERT_TRUE(practitioner);
    practitioner_ = *practitioner;
  }

  // Reads a single value as text. An error or a NULL also becomes text, so a failed query shows up
  // in the comparison with its message instead of needing a check at each call.
  std::string Value(std::string_view sql) {
    auto v = models::QueryOne<std::optional<std::string>>(db_->pool(), sql);
    if (!v) return "error: " + v.error().message;
    return v->value_or("NULL");
  }

  // Fills in the fields the tests share and leaves the id and update time to the caller, since
  // those two decide which row is meant and whether it wins.
  wire::PatientRow Patient(std::string id, std::string updated_at) {
    wire::PatientRow p;
    p.id = std::move(id);
    p.firstName = "Amina";
    p.lastName = "Benali";
    p.isActive = true;
    p.createdAt = "2026-01-01T08:00:00.000Z";
    p.updatedAt = std::move(updated_at);
    return p;
  }

  // Declared before q_ so that it is destroyed after it; members go in reverse order, and q_ uses
  // this database's pool.
  std::unique_ptr<database::testing::TestDatabase> db_;
  std::optional<models::Queries> q_;
  std::string practitioner_;
};

// A patient whose columns are NULL, empty and JSON in turn, as the feed reads it.
models::Patient StoredPatient() {
  models::Patient p;
  p.ID = 7;
  p.Uuid = "p-1";
  p.FirstName = "Amina";
  // NULL here and an empty Email below are kept apart on purpose: the wire leaves the first out
  // and sends the second.
  p.LastName = std::nullopt;
  p.FullName = "Amina";
  p.Age = 34;
  p.Email = "";
  p.ConsentOnFile = 1;
  p.Languages = R"(["Arabic","French"])";
  // Neither 0 nor 1, to show that the snapshot keeps the number while the wire form reads it as
  // false.
  p.IsActive = 2;
  p.HasUnresolvedConflict = 1;
  p.CreatedAt = "2026-01-01T08:00:00.000Z";
  p.UpdatedAt = "2026-01-02T08:00:00.000Z";
  return p;
}

TEST(CoreSnapshots, PatientInBothForms) {
  const models::Patient p = StoredPatient();
  // Compared as one string, so key names, key order and the form of a NULL are all fixed. Email is
  // empty but valid, while LastName is not valid, and the numeric ID is included, unlike in the
  // wire form.
  EXPECT_EQ(
      LocalRecordJson(p).dump(),
      R"({"ID":7,"Uuid":"p-1","FirstName":"Amina","LastName":{"String":"","Valid":false},)"
      R"("FullName":{"String":"Amina","Valid":true},"DateOfBirth":{"String":"","Valid":false},)"
      R"("Age":{"Int64":34,"Valid":true},"Sex":{"String":"","Valid":false},)"
      R"("PhoneNumber":{"String":"","Valid":false},"Email":{"String":"","Valid":true},)"
      R"("Address":{"String":"","Valid":false},"Building":{"String":"","Valid":false},)"
      R"("NationalID":{"String":"","Valid":false},"BloodType":{"String":"","Valid":false},)"
      R"("InsuranceType":{"String":"","Valid":false},)"
      R"("InsuranceNumber":{"String":"","Valid":false},)"
      R"("InsuranceHolderName":{"String":"","Valid":false},)"
      R"("InsuranceHolderRelation":{"String":"","Valid":false},)"
      R"("MutuelleName":{"String":"","Valid":false},"MutuelleNumber":{"String":"","Valid":false},)"
      R"("GuardianName":{"String":"","Valid":false},"GuardianPhone":{"String":"","Valid":false},)"
      R"("GuardianRelation":{"String":"","Valid":false},"ConsentOnFile":1,)"
      R"("ConsentDate":{"String":"","Valid":false},)"
      R"("Languages":{"String":"[\"Arabic\",\"French\"]","Valid":true},)"
      R"("PhotoUuid":{"String":"","Valid":false},"AccountUuid":{"String":"","Valid":false},)"
      R"("Relation":{"String":"","Valid":false},"Notes":{"String":"","Valid":false},)"
      R"("IsActive":2,"HasUnresolvedConflict":1,"CreatedAt":"2026-01-01T08:00:00.000Z",)"
      R"("UpdatedAt":"2026-01-02T08:00:00.000Z","DeletedAt":{"String":"","Valid":false}})");
  // The wire form: NULL left out, empty kept, the list embedded, flags true only for 1.
  EXPECT_EQ(jsonrec::ToJson(patientToRow(p)).dump(),
            R"({"id":"p-1","firstName":"Amina","age":34,"email":"","consentOnFile":true,)"
            R"("languages":["Arabic","French"],"isActive":false,)"
            R"("createdAt":"2026-01-01T08:00:00.000Z","updatedAt":"2026-01-02T08:00:00.000Z"})");
}

// Follows the stored text of the languages out to JSON and back. Text that is not JSON is left out
// and returns as NULL, while an empty list is a value and survives.
TEST(CoreWire, LanguagesTravelAsJsonWhenTheyAreJson) {
  struct Case {
    std::optional<std::string> stored;
    std::string wire;  // the key's JSON, or empty when left out
    std::optional<std::string> back;
  };
  // The fourth case has spaces inside the brackets and comes back without them, which shows that
  // the text is parsed and written again, not passed through.
  for (const auto& c : std::vector<Case>{{std::nullopt, "", std::nullopt},
                                         {"", "", std::nullopt},
                                         {"not json", "", std::nullopt},
                                         {R"([ "Kabyle" ])", R"(["Kabyle"])", R"(["Kabyle"])"},
                                         {"[]", "[]", "[]"}}) {
    SCOPED_TRACE(c.stored.value_or("NULL"));
    models::Patient p = StoredPatient();
    p.Languages = c.stored;
    Json wire = jsonrec::ToJson(patientToRow(p));
    // Checks for the key first, because indexing a missing key on a non-const Json would add it
    // and change the object decoded below.
    EXPECT_EQ(wire.contains("languages") ? wire["languages"].dump() : "", c.wire);
    auto decoded = jsonrec::FromJson<wire::PatientRow>(wire);
    ASSERT_TRUE(decoded);
    // Compares what would be stored after the round trip, so the case covers both directions.
    EXPECT_EQ(wire::TextOfJsonValue(decoded->languages), c.back);
  }
  // A received null, or no key, stores NULL.
  auto with_null = jsonrec::FromJson<wire::PatientRow>(Json::parse(R"({"languages":null})"));
  ASSERT_TRUE(with_null);
  EXPECT_EQ(wire::TextOfJsonValue(with_null->languages), std::nullopt);
}

// The answer check reads pulled and rejected records with the kinds' decoders (these and
// the clinical kinds): one that does not decode, or whose time key does not read, refuses
// the whole answer.
TEST(CoreWire, TheAnswerCheckRefusesARecordOfTheseKindsThatDoesNotDecode) {
  struct Case {
    std::string push_key, record, refusal;  // empty refusal: accepted
  };
  // A readable time shared by most cases, so that a refusal there can come only from the field
  // under test.
  const std::string at = R"("updatedAt":"2026-01-02T10:00:00.000Z")";
  for (const auto& c : std::vector<Case>{
           {"patients", R"({"id":"p",)" + at + "}", ""},
           {"patients", R"({"id":"p","unknown":[1],)" + at + "}", ""},
           {"patients", R"({"id":"p","age":"34",)" + at + "}", "pull.patients.rows[0]"},
           {"patients", R"({"id":"p","updatedAt":""})", "pull.patients.rows[0]"},
           {"appointments", R"({"id":"a","isActive":"yes",)" + at + "}",
            "pull.appointments.rows[0]"},
           {"consultations", R"({"id":"c","motif":["x"],)" + at + "}",
            "pull.consultations.rows[0]"},
           {"patientAllergies", R"({"id":"a","interactionClassName":"Beta-lactams",)" + at + "}",
            ""},
           {"patientAllergies", R"({"id":"a","interactionClassName":7,)" + at + "}",
            "pull.patientAllergies.rows[0]"},
           {"patientVaccinations", R"({"id":"v","doseNumber":1.5,)" + at + "}",
            "pull.patientVaccinations.rows[0]"},
           {"patientVaccinations", R"({"id":"v","updatedAt":""})",
            "pull.patientVaccinations.rows[0]"},
           {"patientEmergencyContacts", R"({"id":"e","isPrimary":1,)" + at + "}",
            "pull.patientEmergencyContacts.rows[0]"},
           {"staffSchedules", R"({"id":"s","dayOfWeek":"monday",)" + at + "}",
            "pull.staffSchedules.rows[0]"},
           {"waitlist", R"({"id":"w","updatedAt":"someday"})", "pull.waitlist.rows[0]"},
       }) {
    SCOPED_TRACE(c.record);
    // Looks up the kind by its key, so one loop can cover patients as well as the clinical kinds.
    const auto& kind = *wire::KindOfPushKey(c.push_key);
    wire::BatchSyncRequest request;
    // The answer is checked against a request, so the request has to ask for the same kind that
    // the answer carries.
    request.pull[wire::IndexOf(kind)] = wire::PullCursorRequest{"1970-01-01T00:00:00.000Z", 200};
    wire::BatchSyncResponse answer;
    // Holds a single record, which is why the expected refusals name rows[0].
    answer.pull[wire::IndexOf(kind)] =
        wire::PullKindResponse{{Json::parse(c.record)}, "2026-01-02T10:00:01.000Z"};
    auto checked = wire::CheckBatchAnswer(request, answer);
    if (c.refusal.empty()) {
      EXPECT_TRUE(checked) << checked.error().message;
    } else {
      ASSERT_FALSE(checked);
      // Compares the beginning alone, which fixes the kind and the row but leaves the wording of
      // the reason free.
      EXPECT_TRUE(checked.error().message.starts_with("batch answer refused: " + c.refusal))
          << checked.error().message;
    }
  }
}

// Applies a second copy over a stored one and checks both the reported outcome and the stored
// name. Adopting changes the result for an equal time but does not let an older copy in.
TEST_F(CoreKindsTest, ApplyFollowsNewerWinsAndAdoptionSettlesTies) {
  struct Case {
    std::string name;
    std::string incoming;
    bool adopt;
    bool written;
  };
  // The stored copy is stamped 10:00.
  int n = 0;
  // The last case reads 12:00:00.001 at +02:00, which is 10:00:00.001 in UTC and so one
  // millisecond later than the stored copy. Compared with the stored time it must win by its
  // instant, not by its zone.
  for (const auto& c : std::vector<Case>{
           {"older", "2026-01-02T09:59:59.999Z", false, false},
           {"older, adopting", "2026-01-02T09:59:59.999Z", true, false},
           {"equal", "2026-01-02T10:00:00.000Z", false, false},
           {"equal, adopting", "2026-01-02T10:00:00.000Z", true, true},
           {"a millisecond later", "2026-01-02T10:00:00.001Z", false, true},
           {"later, in another zone", "2026-01-02T12:00:00.001+02:00", false, true},
       }) {
    SCOPED_TRACE(c.name);
    // A new patient for each case, so that no case starts from what an earlier one wrote.
    const std::string id = "p-" + std::to_string(++n);
    auto first = applySyncedPatientRow(*q_, Patient(id, "2026-01-02T10:00:00.000Z"), false);
    ASSERT_TRUE(first && *first == Applied::kWritten) << (first ? "" : first.error().message);
    // Raised before the second apply, to see whether a write would clear it.
    ASSERT_TRUE(models::SetPatientConflictFlag(db_->pool(), id));

    wire::PatientRow next = Patient(id, c.incoming);
    // The changed name shows in the database which copy is there, independently of the outcome
    // that was reported.
    next.lastName = "Haddad";
    auto outcome = applySyncedPatientRow(*q_, next, c.adopt);
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(*outcome == Applied::kWritten, c.written);
    const std::string where = " FROM patients WHERE uuid = '" + id + "'";
    EXPECT_EQ(Value("SELECT full_name" + where), c.written ? "Haddad Amina" : "Benali Amina");
    // The flag is the conflict log's: a write leaves it raised.
    EXPECT_EQ(Value("SELECT has_unresolved_conflict" + where), "1");
  }
}

// Covers the forms a received time may take, and shows that one bad time keeps the whole record
// out.
TEST_F(CoreKindsTest, ApplyBringsTimesToTheStoredFormAndRefusesBadOnes) {
  // Nine decimals are cut to three, so .123456789 is stored as .123.
  wire::PatientRow p = Patient("p-t", "2026-01-02T10:00:00.123456789Z");
  // A date without a time becomes midnight UTC. The empty deletion time below is stored as NULL,
  // so the patient counts as live.
  p.createdAt = "2026-01-01";
  p.deletedAt = "";
  ASSERT_TRUE(applySyncedPatientRow(*q_, p, false));
  // IFNULL is needed because joining a NULL with || makes the whole SQL result NULL.
  EXPECT_EQ(Value("SELECT created_at || ' ' || updated_at || ' ' || IFNULL(deleted_at, 'live')"
                  " FROM patients WHERE uuid = 'p-t'"),
            "2026-01-01T00:00:00.000Z 2026-01-02T10:00:00.123Z live");

  wire::PatientRow bad = Patient("p-bad", "");
  bad.createdAt = "soon";
  auto refused = applySyncedPatientRow(*q_, bad, false);
  ASSERT_FALSE(refused);
  // The message quotes the text that was refused, which ties the error to createdAt.
  EXPECT_EQ(refused.error().message, "invalid timestamp \"soon\"");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM patients WHERE uuid = 'p-bad'"), "0");
}

// Applies records whose patient or appointment does not exist, then the same records with the
// parent in place.
TEST_F(CoreKindsTest, MissingParentsAreTheStoresErrorNotAKeptCopy) {
  ASSERT_TRUE(applySyncedPatientRow(*q_, Patient("p-1", "2026-01-02T10:00:00.000Z"), false));
  wire::AppointmentRow a;
  a.id = "a-1";
  a.patientId = "p-missing";
  a.practitionerId = practitioner_;
  a.status = "scheduled";
  a.visitType = "consultation";
  a.createdAt = a.updatedAt = "2026-01-02T10:00:00.000Z";
  auto orphan = applySyncedAppointmentRow(*q_, a, false);
  ASSERT_FALSE(orphan);
  // No rows is how a write reports that the stored copy was kept. A missing parent must not look
  // like that, or a record that failed to store would pass for one that lost to a newer copy.
  EXPECT_FALSE(IsNoRows(orphan.error()));

  // Only the parent changes, so success here shows that the missing patient caused the earlier
  // error.
  a.patientId = "p-1";
  auto written = applySyncedAppointmentRow(*q_, a, false);
  ASSERT_TRUE(written && *written == Applied::kWritten);

  wire::ConsultationRow c;
  c.id = "c-1";
  c.patientId = "p-1";
  // The patient exists this time, which leaves the appointment as the one missing parent.
  c.appointmentId = "a-missing";
  c.practitionerId = practitioner_;
  c.consultationDate = "2026-01-02";
  c.weight = "71.5";
  c.createdAt = c.updatedAt = "2026-01-02T10:00:00.000Z";
  EXPECT_FALSE(applySyncedConsultationRow(*q_, c, false));
  c.appointmentId = "a-1";
  auto consult = applySyncedConsultationRow(*q_, c, false);
  ASSERT_TRUE(consult && *consult == Applied::kWritten);
  // The weight is sent as text and reads back as 71.5, and the consultation date stays without a
  // time.
  EXPECT_EQ(Value("SELECT weight || ' ' || consultation_date FROM consultations"),
            "71.5 2026-01-02");
}

// A conflict the store refuses to log: the kind's text is logged, the flags are still raised
// and the page goes on to its cursor.
TEST_F(CoreKindsTest, AConflictThatCannotBeLoggedStillRaisesTheFlags) {
  // The patient must be stored first, since the consultation names it and its flag is checked at
  // the end.
  ASSERT_TRUE(applySyncedPatientRow(*q_, Patient("p-1", "2026-01-02T10:00:00.000Z"), false));
  wire::ConsultationRow c;
  c.id = "c-1";
  c.patientId = "p-1";
  c.practitionerId = practitioner_;
  c.consultationDate = "2026-01-02";
  c.createdAt = c.updatedAt = "2026-01-02T10:00:00.000Z";
  ASSERT_TRUE(applySyncedConsultationRow(*q_, c, false));
  // The trigger makes inserts into the conflict table fail while other tables still accept writes,
  // so the logging step is the one that breaks.
  ASSERT_TRUE(
      db_->Exec("CREATE TRIGGER refuse_conflicts BEFORE INSERT ON sync_conflicts "
                "BEGIN SELECT RAISE(ABORT, 'conflict log refused'); END"));

  std::vector<std::string> lines;
  // Collects the log lines for this one call instead of printing them.
  auto prev = log::SetSink([&](std::string_view line) { lines.emplace_back(line); });
  FakeClock clock;
  KindCall call{*q_, clock};
  c.motif = "older copy";
  // A day older than the stored copy and with a different motif, so the pulled record loses and
  // counts as a conflict.
  c.updatedAt = "2026-01-01T10:00:00.000Z";
  auto applied = Family<kinds::Consultations>::ApplyPull(
      call, wire::PullKindResponse{{jsonrec::ToJson(c)}, "2026-01-03T00:00:00.000Z"});
  // Put back before the assertions, as the sink refers to a local vector that a failing ASSERT
  // would leave behind.
  log::SetSink(prev);
  ASSERT_TRUE(applied) << applied.error().message;
  // Exactly one line: the failed logging is reported, and raising the flags adds no complaint of
  // its own.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("sync: failed to log consultation conflict c-1: "), std::string::npos)
      << lines[0];
  // Both flags are up although the conflict itself has no log entry, so the user-visible mark does
  // not depend on the log.
  EXPECT_EQ(Value("SELECT has_unresolved_conflict FROM consultations"), "1");
  EXPECT_EQ(Value("SELECT has_unresolved_conflict FROM patients"), "1");
  // The saved position is the time that came with the page, not the time of the record, so the
  // pull does not stop at the failed conflict.
  EXPECT_EQ(Value("SELECT last_pulled_at FROM sync_state WHERE entity_type = 'consultations'"),
            "2026-01-03T00:00:00.000Z");
}

// Flags are local marks. Setting one must leave updated_at alone, because the feed goes by that
// time and would otherwise send the row again as a change.
TEST_F(CoreKindsTest, FlagsTouchNeitherTheStampNorLiveness) {
  ASSERT_TRUE(applySyncedPatientRow(*q_, Patient("p-1", "2026-01-02T10:00:00.000Z"), false));
  wire::PatientRow deleted = Patient("p-2", "2026-01-02T10:00:00.000Z");
  // A deleted patient is used to show that a flag can be set on such a row too.
  deleted.deletedAt = "2026-01-02T10:00:00.000Z";
  ASSERT_TRUE(applySyncedPatientRow(*q_, deleted, false));
  wire::ConsultationRow c;
  c.id = "c-1";
  c.patientId = "p-2";
  c.practitionerId = practitioner_;
  c.consultationDate = "2026-01-02";
  c.createdAt = c.updatedAt = "2026-01-02T10:00:00.000Z";
  ASSERT_TRUE(applySyncedConsultationRow(*q_, c, false));

  ASSERT_TRUE(flagConsultationConflict(*q_, "c-1", "p-2"));
  EXPECT_EQ(Value("SELECT has_unresolved_conflict || ' ' || updated_at FROM consultations"),
            "1 2026-01-02T10:00:00.000Z");
  // The patient that was not named keeps 0, and both update times are unchanged.
  EXPECT_EQ(Value("SELECT group_concat(uuid || ':' || has_unresolved_conflict || ':' || updated_at)"
                  " FROM patients ORDER BY uuid"),
            "p-1:0:2026-01-02T10:00:00.000Z,p-2:1:2026-01-02T10:00:00.000Z");
  // No row of that uuid is no error.
  EXPECT_TRUE(models::SetAppointmentConflictFlag(db_->pool(), "a-none"));
  EXPECT_TRUE(models::SetPaymentConflictFlag(db_->pool(), "pay-none"));

  // Clearing works on the deleted patient as well, which brings the sum over both patients to 0.
  ASSERT_TRUE(models::ClearPatientConflictFlag(db_->pool(), "p-2"));
  ASSERT_TRUE(models::ClearConsultationConflictFlag(db_->pool(), "c-1"));
  EXPECT_EQ(Value("SELECT SUM(has_unresolved_conflict) FROM patients"), "0");
  EXPECT_EQ(Value("SELECT has_unresolved_conflict FROM consultations"), "0");
}

// Stores four patients out of time order, two of them with the same time, and reads them back
// first in full and then from a position in the middle.
TEST_F(CoreKindsTest, FeedsReadAfterTheCursorInTimeThenRowOrder) {
  for (auto [id, time] :
       std::vector<std::pair<std::string, std::string>>{{"p-b", "2026-01-02T10:00:00.000Z"},
                                                        {"p-a", "2026-01-02T09:00:00.000Z"},
                                                        {"p-c", "2026-01-02T10:00:00.000Z"},
                                                        {"p-d", "2026-01-02T11:00:00.000Z"}}) {
    wire::PatientRow p = Patient(id, time);
    if (id == "p-c") p.deletedAt = time;  // a soft deletion travels like any change
    ASSERT_TRUE(applySyncedPatientRow(*q_, p, false));
  }
  // Starts from the earliest cursor with row 0 and a limit well above four, so the whole list
  // comes back.
  auto all = models::ListPatientsChangedSince(db_->pool(), {"1970-01-01T00:00:00.000Z", 0, 200});
  ASSERT_TRUE(all);
  std::string order;
  for (const auto& p : *all) order += p.Uuid + " ";
  // p-a was stored second but has the earliest time. p-b and p-c share 10:00 and come in the order
  // they were stored.
  EXPECT_EQ(order, "p-a p-b p-c p-d ");

  // After p-b's (time, row): p-c shares its time and still comes.
  auto after =
      models::ListPatientsChangedSince(db_->pool(), {(*all)[1].UpdatedAt, (*all)[1].ID, 2});
  // Index 1 of the full list is p-b, so the cursor is 10:00 with the row number of p-b. A cursor
  // made of the time alone would either skip p-c or return p-b again.
  ASSERT_TRUE(after);
  ASSERT_EQ(after->size(), 2u);
  EXPECT_EQ((*after)[0].Uuid, "p-c");
  // The deletion time comes along in the feed, so a deletion can be sent on like another change.
  EXPECT_TRUE((*after)[0].DeletedAt);
  EXPECT_EQ((*after)[1].Uuid, "p-d");
}

}  // namespace
}  // namespace norvessa::sync
