// Two stations of one clinic against the real cloud service, on what the clinical kinds
// must keep: records that arrive before their patient are held and written in the round
// that brings it; an allergy whose interaction class cannot be read is quarantined alone
// while the rest of its page goes out, and a retry sends it once the class is back; and an
// empty station pulling a whole clinic's vaccinations loses none of them.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/helpers/timestamps.h"
#include "modules/sync/engine.h"
#include "modules/sync/kinds/patient_allergies.h"
#include "modules/sync/kinds/patient_vaccinations.h"
#include "modules/sync/kinds/patients.h"
#include "modules/sync/kinds/waitlist.h"
#include "tests/sync/harness.h"

namespace norvessa::testing {
namespace {

using std::chrono::seconds;

void ClinicalKinds(sync::KindRegistry& kinds) {
  ASSERT_TRUE(sync::RegisterKind<sync::kinds::Patients>(kinds));
  ASSERT_TRUE(sync::RegisterKind<sync::kinds::PatientAllergies>(kinds));
  ASSERT_TRUE(sync::RegisterKind<sync::kinds::PatientVaccinations>(kinds));
  ASSERT_TRUE(sync::RegisterKind<sync::kinds::Waitlist>(kinds));
}

class ClinicalStationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CloudNetworkProblem().empty()) GTEST_SKIP() << CloudNetworkProblem();
    auto started = CloudService::Start();
    ASSERT_TRUE(started) << started.error().message;
    service_ = std::move(*started);
    auto account = service_->CreateAccount();
    ASSERT_TRUE(account) << account.error().message;
    account_ = *account;
    front_ = Station("inst-front");
    desk_ = Station("inst-desk");
    ASSERT_TRUE(front_ && desk_);
  }
  void TearDown() override {
    front_.reset();
    desk_.reset();
  }

  std::unique_ptr<EngineStation> Station(const std::string& installation) {
    EngineStation::Options o;
    o.installation_id = installation;
    o.kinds = ClinicalKinds;
    auto s = EngineStation::Start(*service_, account_, std::move(o));
    EXPECT_TRUE(s) << s.error().message;
    return s ? std::move(*s) : nullptr;
  }
  static std::string Ago(EngineStation& s, std::chrono::milliseconds by) {
    return helpers::FormatISOTimestamp(s.clock().Now() - by);
  }
  // `count` patients "p-0" ... stamped one millisecond apart from `from`, in that order.
  static void Patients(EngineStation& s, int count, const std::string& from) {
    ASSERT_TRUE(s.Exec(fmt::format(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < {0}) "
        "INSERT INTO patients (uuid, first_name, created_at, updated_at) "
        "SELECT 'p-' || i, 'Patient ' || i, t, t FROM (SELECT i, strftime('%Y-%m-%dT%H:%M:%fZ', "
        "'{1}', '+' || (i / 1000.0) || ' seconds') AS t FROM n)",
        count, from)));
  }
  static std::string Count(EngineStation& s, std::string_view table) {
    return s.Value(fmt::format("SELECT COUNT(*) FROM {}", table));
  }

  SyncLogLines log_;
  std::unique_ptr<CloudService> service_;
  CloudAccount account_;
  std::unique_ptr<EngineStation> front_, desk_;
};

// The patient is the 201st of the clinic, so the desk's first round pulls its records but
// not yet the patient: they are held, and written in the next round, with no conflict.
TEST_F(ClinicalStationsTest, RecordsOfAPatientNotYetHereAreHeldThenWrittenWithIt) {
  const std::string from = Ago(*front_, seconds(60));
  Patients(*front_, 201, from);
  const std::string at = Ago(*front_, seconds(10));
  ASSERT_TRUE(front_->Exec(fmt::format(
      "INSERT INTO patient_allergies (uuid, patient_uuid, allergen, created_at, updated_at) "
      "VALUES ('al-1', 'p-200', 'Penicillin', '{0}', '{0}');"
      "INSERT INTO patient_vaccinations (uuid, patient_uuid, vaccine_name, administered_at, "
      "created_at, updated_at) VALUES ('va-1', 'p-200', 'BCG', '2026-01-05', '{0}', '{0}');"
      "INSERT INTO waitlist (uuid, patient_uuid, created_at, updated_at) "
      "VALUES ('wl-1', 'p-200', '{0}', '{0}')",
      at)));
  ASSERT_TRUE(front_->engine().tick());
  ASSERT_TRUE(desk_->engine().tick());
  EXPECT_EQ(Count(*desk_, "patients"), "200");
  EXPECT_EQ(desk_->Value("SELECT group_concat(entity_id, ' ') FROM (SELECT entity_id FROM "
                         "sync_pull_holds WHERE caught_up_tries = 0 ORDER BY entity_id)"),
            "al-1 va-1 wl-1");

  ASSERT_TRUE(front_->engine().tick());
  ASSERT_TRUE(desk_->engine().tick());
  EXPECT_EQ(desk_->Value("SELECT patient_uuid FROM patient_allergies WHERE uuid = 'al-1'"),
            "p-200");
  // The day stays the day the other station stored, so both stations' due lists agree.
  EXPECT_EQ(desk_->Value("SELECT administered_at FROM patient_vaccinations WHERE uuid = 'va-1'"),
            "2026-01-05");
  EXPECT_EQ(desk_->Value("SELECT patient_uuid FROM waitlist WHERE uuid = 'wl-1'"), "p-200");
  EXPECT_EQ(Count(*desk_, "sync_pull_holds"), "0");
  EXPECT_EQ(Count(*desk_, "sync_conflicts"), "0");
  // The three were logged once, when they were first held.
  EXPECT_EQ(log_.Take().size(), 3u);
}

// One allergy of a page of 200 names a class whose row is gone: it is quarantined with its
// reason, the other 199 reach the service, and a retry once the class is back sends it,
// under the name the other station maps to its own class.
TEST_F(ClinicalStationsTest, AnAllergyWhoseClassIsGoneIsQuarantinedAndTheRestGoOut) {
  for (EngineStation* s : {front_.get(), desk_.get()}) {
    Patients(*s, 1, "2020-01-01T00:00:00.000Z");
  }
  ASSERT_TRUE(front_->Exec(
      "INSERT INTO drug_interaction_classes (uuid, name) VALUES ('cls-front', 'Beta-lactams')"));
  ASSERT_TRUE(desk_->Exec(
      "INSERT INTO drug_interaction_classes (uuid, name) VALUES ('cls-desk', 'Beta-lactams')"));
  const std::string from = Ago(*front_, seconds(30));
  ASSERT_TRUE(front_->Exec(fmt::format(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < 200) "
      "INSERT INTO patient_allergies (uuid, patient_uuid, allergen, interaction_class_uuid, "
      "created_at, updated_at) SELECT printf('al-%03d', i), 'p-0', 'Allergen ' || i, "
      "CASE i WHEN 100 THEN 'cls-front' END, t, t FROM (SELECT i, "
      "strftime('%Y-%m-%dT%H:%M:%fZ', '{}', '+' || (i / 1000.0) || ' seconds') AS t FROM n);"
      // The class row goes as only a store without its references enforced lets it go.
      "PRAGMA foreign_keys = OFF; DELETE FROM drug_interaction_classes; "
      "PRAGMA foreign_keys = ON;",
      from)));

  ASSERT_TRUE(front_->engine().tick());
  EXPECT_EQ(front_->Value("SELECT entity_type || ' ' || entity_uuid || ': ' || reason "
                          "FROM sync_quarantine"),
            "patient_allergies al-100: resolving interaction class for allergy al-100: "
            "sql: no rows in result set");
  ASSERT_TRUE(desk_->engine().tick());
  EXPECT_EQ(Count(*desk_, "patient_allergies"), "199");
  EXPECT_EQ(desk_->Value("SELECT COUNT(*) FROM patient_allergies WHERE uuid = 'al-100'"), "0");
  // Settled: the next round sends nothing of the page again.
  ASSERT_TRUE(front_->engine().tick());
  EXPECT_EQ(Count(*front_, "sync_quarantine"), "1");

  ASSERT_TRUE(front_->Exec(
      "INSERT INTO drug_interaction_classes (uuid, name) VALUES ('cls-front', 'Beta-lactams')"));
  ASSERT_TRUE(front_->engine().RetryQuarantined("patient_allergies", "al-100"));
  ASSERT_TRUE(front_->engine().tick());
  EXPECT_EQ(Count(*front_, "sync_quarantine"), "0");
  ASSERT_TRUE(desk_->engine().tick());
  EXPECT_EQ(Count(*desk_, "patient_allergies"), "200");
  EXPECT_EQ(
      desk_->Value("SELECT interaction_class_uuid FROM patient_allergies WHERE uuid = 'al-100'"),
      "cls-desk");
  EXPECT_EQ(desk_->Value("SELECT COUNT(*) FROM patient_allergies "
                         "WHERE interaction_class_uuid IS NOT NULL"),
            "1");
  EXPECT_TRUE(log_.Take().empty());
}

// An empty station pulls a clinic of 1,000 patients and 15,000 vaccinations, whose first
// pages name the last patients: those vaccinations wait in holds until their patients come,
// in rounds that are not caught up, so no hold ever counts toward being listed as failed;
// every vaccination ends on the station and the holds drain to none.
TEST_F(ClinicalStationsTest, AFirstPullOfFifteenThousandVaccinationsLosesNone) {
  constexpr int kPatients = 1000, kVaccinations = 15000;
  Patients(*front_, kPatients, Ago(*front_, seconds(3600)));
  ASSERT_TRUE(front_->Exec(fmt::format(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < {0}) "
      "INSERT INTO patient_vaccinations (uuid, patient_uuid, vaccine_name, dose_number, "
      "administered_at, created_at, updated_at) SELECT printf('va-%05d', i), "
      "'p-' || ({1} - 1 - i / {2}), 'Vaccine', i % 3 + 1, '2025-11-02', t, t FROM (SELECT i, "
      "strftime('%Y-%m-%dT%H:%M:%fZ', '{3}', '+' || (i / 1000.0) || ' seconds') AS t FROM n)",
      kVaccinations, kPatients, kVaccinations / kPatients, Ago(*front_, seconds(1800)))));

  // The front station sends a page of each kind a round until it has sent everything.
  const std::string last = front_->Value("SELECT MAX(updated_at) FROM patient_vaccinations");
  auto pushed = [&] {
    return front_->Value(
        "SELECT last_pushed_at FROM sync_state WHERE entity_type = 'patient_vaccinations'");
  };
  for (int round = 0; round < 100 && pushed() != last; ++round) {
    ASSERT_TRUE(front_->engine().tick());
  }
  ASSERT_EQ(pushed(), last);

  int rounds = 0, most_held = 0;
  for (; rounds < 100; ++rounds) {
    ASSERT_TRUE(desk_->engine().tick());
    most_held = std::max(most_held, std::stoi(Count(*desk_, "sync_pull_holds")));
    ASSERT_EQ(desk_->Value("SELECT COALESCE(SUM(caught_up_tries), 0) FROM sync_pull_holds"), "0")
        << "round " << rounds;
    if (Count(*desk_, "patient_vaccinations") == std::to_string(kVaccinations) &&
        Count(*desk_, "sync_pull_holds") == "0") {
      break;
    }
  }
  EXPECT_EQ(Count(*desk_, "patients"), std::to_string(kPatients));
  EXPECT_EQ(Count(*desk_, "patient_vaccinations"), std::to_string(kVaccinations));
  EXPECT_EQ(Count(*desk_, "sync_pull_holds"), "0");
  EXPECT_EQ(Count(*desk_, "sync_conflicts"), "0");
  // The first four rounds' pages named patients still to come.
  EXPECT_EQ(most_held, 800);
  // A page of each kind a round, then one round that finds the rest.
  EXPECT_LE(rounds, kVaccinations / 200);
  log_.Take();
}

}  // namespace
}  // namespace norvessa::testing
