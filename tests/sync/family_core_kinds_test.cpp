// Patients, appointments and consultations through the sync family against the real cloud
// service: the family's case table for each, what these kinds keep of a conflict (both
// copies) and the flags they raise, then the three kinds together between two stations: a
// patient edited on both, and an appointment that arrives with its patient.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/helpers/timestamps.h"
#include "modules/sync/engine.h"
#include "modules/sync/kinds/appointments.h"
#include "modules/sync/kinds/consultations.h"
#include "modules/sync/kinds/patients.h"
#include "modules/sync/kinds/practitioners.h"
#include "tests/sync/family_fixture.h"
#include "tests/sync/reviewable_conflicts.h"

namespace norvessa::testing {
namespace {

// Turns a stored "v3" into 3. A missing row or a failed query yields text that does not start with
// "v" and so gives 0, which means a real variant should not be 0.
int VariantIn(EngineStation& s, const std::string& sql) {
  const std::string v = s.Value(sql);
  return v.starts_with("v") ? std::stoi(v.substr(1)) : 0;
}

constexpr std::string_view kOldStamp = "2020-01-01T00:00:00.000Z";

// The practitioner, the patient and that patient's appointment that records name.
Status PrepareParents(EngineStation& s, bool with_appointment) {
  // The practitioner and patient come first because the appointment below names both. OR IGNORE
  // keeps rows that are already there, so several records of a test can share these parents.
  NV_RETURN_IF_ERROR(s.Exec(
      "INSERT OR IGNORE INTO practitioners (uuid, full_name) VALUES ('dr', 'Dr H');"
      "INSERT OR IGNORE INTO patients (uuid, first_name, updated_at) VALUES ('pat', 'Amina', "
      "'2020-01-01T00:00:00.000Z')"));
  // Appointments are themselves the records under test in AppointmentsCase, which stops here;
  // ConsultationsCase needs the appointment as a parent too.
  if (!with_appointment) return Ok();
  return s.Exec(fmt::format(
      "INSERT OR IGNORE INTO appointments (uuid, patient_uuid, practitioner_uuid, updated_at) "
      "VALUES ('appt', 'pat', 'dr', '{}')",
      kOldStamp));
}

// The variant is the first name; a blocked patient names a photo the station lacks.
struct PatientsCase {
  using Kind = sync::kinds::Patients;
  static constexpr std::string_view kTable = "patients";
  static Status Parents(EngineStation& s, const std::string&) {
    // Only the upload's row is made, with no image file behind it: the patient's photo_uuid needs
    // something to name.
    return s.Exec(
        fmt::format("INSERT OR IGNORE INTO uploads (uuid, filename, updated_at) "
                    "VALUES ('photo', 'photo.jpg', '{}')",
                    kOldStamp));
  }
  static Status Put(EngineStation& s, const std::string& id, const std::string& time, int variant) {
    // Every patient names the same 'photo', and a rewrite changes just the first name and
    // updated_at, so the link to the photo survives an edit.
    return s.Exec(fmt::format(
        "INSERT INTO patients (uuid, first_name, photo_uuid, created_at, updated_at) "
        "VALUES ('{0}', 'v{1}', 'photo', '{2}', '{2}') ON CONFLICT (uuid) DO UPDATE SET "
        "first_name = excluded.first_name, updated_at = excluded.updated_at",
        id, variant, time));
  }
  static int VariantOf(EngineStation& s, const std::string& id) {
    return VariantIn(s, fmt::format("SELECT first_name FROM patients WHERE uuid = '{}'", id));
  }
  static Status Block(EngineStation& s, const std::string&) {
    // The photo is shared, so this blocks every patient of the case on this station, whatever the
    // id.
    return s.Exec("DELETE FROM uploads WHERE uuid = 'photo'");
  }
  static Status Unblock(EngineStation& s, const std::string&) {
    return s.Exec(fmt::format(
        "INSERT INTO uploads (uuid, filename, updated_at) VALUES ('photo', 'photo.jpg', '{}')",
        kOldStamp));
  }
  // The flags a conflict of `id` raises, as "table:flag" in the flag table's order.
  static std::string Flags(EngineStation& s, const std::string& id) {
    // A patient whose conflict is still open reads as "patients:1", and one without as
    // "patients:0".
    return "patients:" + s.Value(fmt::format(
                             "SELECT has_unresolved_conflict FROM patients WHERE uuid = '{}'", id));
  }
};

// The variant is the notes; a blocked appointment's patient is missing on the station.
struct AppointmentsCase {
  using Kind = sync::kinds::Appointments;
  static constexpr std::string_view kTable = "appointments";
  static Status Parents(EngineStation& s, const std::string&) { return PrepareParents(s, false); }
  static Status Put(EngineStation& s, const std::string& id, const std::string& time, int variant) {
    // The patient and practitioner are fixed, so copies of one appointment differ only in notes
    // and times. A rewrite keeps the first created_at.
    return s.Exec(fmt::format(
        "INSERT INTO appointments (uuid, patient_uuid, practitioner_uuid, notes, created_at, "
        "updated_at) VALUES ('{0}', 'pat', 'dr', 'v{1}', '{2}', '{2}') ON CONFLICT (uuid) DO "
        "UPDATE SET notes = excluded.notes, updated_at = excluded.updated_at",
        id, variant, time));
  }
  static int VariantOf(EngineStation& s, const std::string& id) {
    return VariantIn(s, fmt::format("SELECT notes FROM appointments WHERE uuid = '{}'", id));
  }
  static Status Block(EngineStation& s, const std::string&) {
    return s.Exec("DELETE FROM patients WHERE uuid = 'pat'");
  }
  static Status Unblock(EngineStation& s, const std::string&) {
    // A plain INSERT, so it expects Block to have removed 'pat' first and fails if the patient is
    // still there.
    return s.Exec(fmt::format(
        "INSERT INTO patients (uuid, first_name, updated_at) VALUES ('pat', 'Amina', '{}')",
        kOldStamp));
  }
  static std::string Flags(EngineStation& s, const std::string& id) {
    return "appointments:" +
           s.Value(fmt::format("SELECT has_unresolved_conflict FROM appointments WHERE uuid = '{}'",
                               id));
  }
};

// The variant is the reason for the visit; a blocked consultation's appointment is missing.
struct ConsultationsCase {
  using Kind = sync::kinds::Consultations;
  static constexpr std::string_view kTable = "consultations";
  static Status Parents(EngineStation& s, const std::string&) { return PrepareParents(s, true); }
  static Status Put(EngineStation& s, const std::string& id, const std::string& time, int variant) {
    // consultation_date is a fixed day, separate from the time under test, which goes into
    // created_at and updated_at. A rewrite changes only motif and updated_at.
    return s.Exec(fmt::format(
        "INSERT INTO consultations (uuid, patient_uuid, appointment_uuid, practitioner_uuid, "
        "consultation_date, motif, created_at, updated_at) VALUES ('{0}', 'pat', 'appt', 'dr', "
        "'2026-01-02', 'v{1}', '{2}', '{2}') ON CONFLICT (uuid) DO UPDATE SET motif = "
        "excluded.motif, updated_at = excluded.updated_at",
        id, variant, time));
  }
  static int VariantOf(EngineStation& s, const std::string& id) {
    return VariantIn(s, fmt::format("SELECT motif FROM consultations WHERE uuid = '{}'", id));
  }
  static Status Block(EngineStation& s, const std::string&) {
    // The patient and practitioner stay, so the appointment is the one missing link.
    return s.Exec("DELETE FROM appointments WHERE uuid = 'appt'");
  }
  static Status Unblock(EngineStation& s, const std::string&) {
    return s.Exec(
        fmt::format("INSERT INTO appointments (uuid, patient_uuid, practitioner_uuid, updated_at) "
                    "VALUES ('appt', 'pat', 'dr', '{}')",
                    kOldStamp));
  }
  // The consultation's own flag, and the flag of the patient it names.
  static std::string Flags(EngineStation& s, const std::string& id) {
    // A consultation's conflict concerns two rows, so both flags are read into one text, such as
    // "consultations:1 patients:1". The patient is the shared 'pat', so its flag does not depend
    // on the id.
    return fmt::format(
        "consultations:{} patients:{}",
        s.Value(
            fmt::format("SELECT has_unresolved_conflict FROM consultations WHERE uuid = '{}'", id)),
        s.Value("SELECT has_unresolved_conflict FROM patients WHERE uuid = 'pat'"));
  }
};

using CoreCases = ::testing::Types<PatientsCase, AppointmentsCase, ConsultationsCase>;
INSTANTIATE_TYPED_TEST_SUITE_P(Core, FamilyCases, CoreCases);

// All three core cases define kTable and Flags, so the list used for the family suite serves here
// unchanged.
INSTANTIATE_TYPED_TEST_SUITE_P(Core, ReviewableConflicts, CoreCases);

// ---- the three kinds together ----

using std::chrono::seconds;

// Parents are registered before the kinds that name them. Practitioners are included so that one
// created on a station can travel to the other. A failed ASSERT here leaves only this function; it
// does not stop Start, which called it.
void CoreKinds(sync::KindRegistry& kinds) {
  ASSERT_TRUE(sync::RegisterKind<sync::kinds::Practitioners>(kinds));
  ASSERT_TRUE(sync::RegisterKind<sync::kinds::Patients>(kinds));
  ASSERT_TRUE(sync::RegisterKind<sync::kinds::Appointments>(kinds));
  ASSERT_TRUE(sync::RegisterKind<sync::kinds::Consultations>(kinds));
}

// Two stations with separate databases and installation ids share one cloud account, so a record
// gets from one to the other only through the service. Each tick is called by the test, which
// makes the order of syncing part of the scenario.
class CoreKindsRoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip leaves SetUp before anything is built. TearDown still runs then, and resetting the
    // empty pointers does nothing.
    if (!CloudNetworkProblem().empty()) GTEST_SKIP() << CloudNetworkProblem();
    auto started = CloudService::Start();
    ASSERT_TRUE(started) << started.error().message;
    service_ = std::move(*started);
    auto account = service_->CreateAccount();
    ASSERT_TRUE(account) << account.error().message;
    account_ = *account;
    front_ = Station("inst-front");
    desk_ = Station("inst-desk");
    // Station reports its own failure and returns null; this check keeps the test body from using
    // a null station.
    ASSERT_TRUE(front_ && desk_);
  }
  void TearDown() override {
    // The stations go while the service they were started against is still alive.
    front_.reset();
    desk_.reset();
  }

  // Both stations are built the same way apart from the installation id. The practitioner is
  // inserted on each with identical times, so neither copy is newer and the row gives the stations
  // nothing to disagree about.
  std::unique_ptr<EngineStation> Station(const std::string& installation) {
    EngineStation::Options o;
    o.installation_id = installation;
    o.kinds = CoreKinds;
    auto s = EngineStation::Start(*service_, account_, std::move(o));
    EXPECT_TRUE(s) << s.error().message;
    if (!s) return nullptr;
    // Records name a practitioner both stations know, the same copy on each.
    EXPECT_TRUE((*s)->Exec(
        fmt::format("INSERT INTO practitioners (uuid, full_name, created_at, updated_at) "
                    "VALUES ('dr', 'Dr H', '{0}', '{0}')",
                    kOldStamp)));
    return std::move(*s);
  }
  // Times are counted back from the station's own clock: seconds(30) gives the moment half a
  // minute before its present, so a larger number means an older edit.
  static std::string Ago(EngineStation& s, seconds by) {
    return helpers::FormatISOTimestamp(s.clock().Now() - by);
  }
  // Always writes patient p-1, so a second call on a station is an edit, and calls on both
  // stations touch the same record. The last name and created_at stay as first written.
  static void Patient(EngineStation& s, const std::string& first_name, const std::string& at) {
    ASSERT_TRUE(s.Exec(fmt::format(
        "INSERT INTO patients (uuid, first_name, last_name, created_at, updated_at) "
        "VALUES ('p-1', '{0}', 'Benali', '{1}', '{1}') ON CONFLICT (uuid) DO UPDATE SET "
        "first_name = excluded.first_name, updated_at = excluded.updated_at",
        first_name, at)));
  }

  // Declared first and so destroyed last, after the service and both stations. The tests end by
  // checking that it gathered no lines.
  SyncLogLines log_;
  std::unique_ptr<CloudService> service_;
  CloudAccount account_;
  std::unique_ptr<EngineStation> front_, desk_;
};

TEST_F(CoreKindsRoundTest, APatientEditedOnBothEndsAsTheLaterCopyWithOneConflict) {
  // The front's tick has to come first: it sends the patient up, and the desk's tick then brings
  // it down, giving both stations a common copy to edit.
  Patient(*front_, "Amina", Ago(*front_, seconds(30)));
  ASSERT_TRUE(front_->engine().tick());
  ASSERT_TRUE(desk_->engine().tick());
  ASSERT_EQ(desk_->Value("SELECT first_name FROM patients"), "Amina");

  // Both edit before either syncs; the desk's edit is the later one and syncs first.
  Patient(*front_, "Amina F", Ago(*front_, seconds(20)));
  // The stamps run 30, 20 and 10 seconds ago for "Amina", "Amina F" and "Amina D", so both edits
  // are newer than the shared copy and the desk's is the newest.
  Patient(*desk_, "Amina D", Ago(*desk_, seconds(10)));
  ASSERT_TRUE(desk_->engine().tick());
  // The front now sends its 20-second-old edit to a cloud that already holds the 10-second-old
  // one. It loses, so the front takes the cloud's copy and records what it gave up.
  ASSERT_TRUE(front_->engine().tick());

  for (EngineStation* s : {front_.get(), desk_.get()}) {
    EXPECT_EQ(s->Value("SELECT first_name FROM patients"), "Amina D");
  }
  // Joined with ||, a null in any of the three columns would turn the whole text into NULL and
  // fail the comparison.
  EXPECT_EQ(front_->Value("SELECT kept_source || ' ' || entity_type || ' ' || entity_uuid "
                          "FROM sync_conflicts"),
            "cloud patients p-1");
  // The two copies are stored with different key spellings, firstName in the kept one and
  // FirstName in the discarded one. JSON paths are case-sensitive, so swapping them would read
  // NULL.
  EXPECT_EQ(front_->Value("SELECT json_extract(kept_data, '$.firstName') || ' / ' || "
                          "json_extract(discarded_data, '$.FirstName') FROM sync_conflicts"),
            "Amina D / Amina F");
  EXPECT_EQ(front_->Value("SELECT has_unresolved_conflict FROM patients"), "1");
  // The desk's own edit won, so it had nothing to discard: no conflict and no flag there.
  EXPECT_EQ(desk_->Value("SELECT COUNT(*) FROM sync_conflicts"), "0");
  EXPECT_EQ(desk_->Value("SELECT has_unresolved_conflict FROM patients"), "0");

  // Further rounds find nothing new to record.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(desk_->engine().tick());
    ASSERT_TRUE(front_->engine().tick());
  }
  EXPECT_EQ(front_->Value("SELECT COUNT(*) FROM sync_conflicts"), "1");
  EXPECT_EQ(desk_->Value("SELECT COUNT(*) FROM sync_conflicts"), "0");
  EXPECT_TRUE(log_.Take().empty());
}

// Practitioners and patients come before appointments in a round: an appointment made with
// a practitioner and a patient just created is written in the round that brings them.
TEST_F(CoreKindsRoundTest, AnAppointmentArrivesInTheRoundOfItsNewPractitionerAndPatient) {
  const std::string at = Ago(*front_, seconds(5));
  Patient(*front_, "Amina", at);
  // Unlike 'dr', which Station puts on both sides, 'dr-new' exists only on the front. The
  // appointment therefore names two records the desk has never seen.
  ASSERT_TRUE(front_->Exec(fmt::format(
      "INSERT INTO practitioners (uuid, full_name, created_at, updated_at) "
      "VALUES ('dr-new', 'Dr N', '{0}', '{0}');"
      "INSERT INTO appointments (uuid, patient_uuid, practitioner_uuid, created_at, updated_at) "
      "VALUES ('a-1', 'p-1', 'dr-new', '{0}', '{0}')",
      at)));
  // Each station ticks just once. A second desk tick could hide an appointment that had to wait
  // for its parents.
  ASSERT_TRUE(front_->engine().tick());
  ASSERT_TRUE(desk_->engine().tick());
  EXPECT_EQ(desk_->Value("SELECT patient_uuid || ' ' || practitioner_uuid FROM appointments"),
            "p-1 dr-new");
  // Zero holds after that single round means the appointment is not left waiting for a parent.
  EXPECT_EQ(desk_->Value("SELECT COUNT(*) FROM sync_pull_holds"), "0");
  EXPECT_EQ(desk_->Value("SELECT COUNT(*) FROM sync_conflicts"), "0");
  EXPECT_TRUE(log_.Take().empty());
}

}  // namespace
}  // namespace norvessa::testing
