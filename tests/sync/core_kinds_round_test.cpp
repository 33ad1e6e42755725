// The clinic's core kinds between two stations of one account through the real cloud
// service: a patient edited on both, and an appointment that arrives with its patient.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/base/log.h"
#include "core/helpers/timestamps.h"
#include "modules/sync/engine.h"
#include "modules/sync/kinds/appointments.h"
#include "modules/sync/kinds/consultations.h"
#include "modules/sync/kinds/patients.h"
#include "tests/sync/harness.h"

namespace norvessa::testing {
namespace {

using std::chrono::seconds;

// Each test writes rows by SQL on one station or both, calls tick() on them in a chosen order and
// reads the tables back. A tick both pushes and pulls, so the order of ticks decides which station
// meets the other's copy first. Both stations register the same three kinds and share one account,
// which is what lets a row cross. Captured sync log lines gather in lines_, and each test ends by
// requiring that none came.
void CoreKinds(sync::KindRegistry& kinds) {
  ASSERT_TRUE(sync::RegisterKind<sync::kinds::Patients>(kinds));
  ASSERT_TRUE(sync::RegisterKind<sync::kinds::Appointments>(kinds));
  ASSERT_TRUE(sync::RegisterKind<sync::kinds::Consultations>(kinds));
}

class CoreKindsRoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here returns before anything is built, yet gtest still runs TearDown, which therefore
    // has to cope with null stations and an empty prev_.
    if (!CloudNetworkProblem().empty()) GTEST_SKIP() << CloudNetworkProblem();
    // Keeps only the text from "sync: " on, so "xyz sync: a" is stored as "sync: a" and lines
    // without the mark are dropped. Installed before the stations start, so their starting is
    // covered too.
    prev_ = log::SetSink([this](std::string_view line) {
      if (auto at = line.find("sync: "); at != std::string_view::npos) {
        lines_.emplace_back(line.substr(at));
      }
    });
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
    // The stations go before the sink is put back, because the sink writes into this fixture and
    // must outlast whatever they log while stopping.
    front_.reset();
    desk_.reset();
    if (prev_) log::SetSink(prev_);
  }

  // Gives null after a recorded failure, since ASSERT macros cannot be used in a function that
  // returns a value; SetUp then stops on the null.
  std::unique_ptr<EngineStation> Station(const std::string& installation) {
    EngineStation::Options o;
    o.installation_id = installation;
    o.kinds = CoreKinds;
    auto s = EngineStation::Start(*service_, account_, std::move(o));
    EXPECT_TRUE(s) << s.error().message;
    if (!s) return nullptr;
    // Records name a practitioner both stations know.
    EXPECT_TRUE((*s)->Exec("INSERT INTO practitioners (uuid, full_name) VALUES ('dr', 'Dr H')"));
    return std::move(*s);
  }
  static std::string Ago(EngineStation& s, seconds by) {
    return helpers::FormatISOTimestamp(s.clock().Now() - by);
  }
  // The uuid is fixed, so the first call inserts and a later one is an edit that changes only
  // first_name and updated_at.
  static void Patient(EngineStation& s, const std::string& first_name, const std::string& at) {
    ASSERT_TRUE(s.Exec(fmt::format(
        "INSERT INTO patients (uuid, first_name, last_name, created_at, updated_at) "
        "VALUES ('p-1', '{0}', 'Benali', '{1}', '{1}') ON CONFLICT (uuid) DO UPDATE SET "
        "first_name = excluded.first_name, updated_at = excluded.updated_at",
        first_name, at)));
  }

  log::Sink prev_;
  std::vector<std::string> lines_;
  std::unique_ptr<CloudService> service_;
  CloudAccount account_;
  std::unique_ptr<EngineStation> front_, desk_;
};

TEST_F(CoreKindsRoundTest, APatientEditedOnBothEndsAsTheLaterCopyWithOneConflict) {
  Patient(*front_, "Amina", Ago(*front_, seconds(30)));
  ASSERT_TRUE(front_->engine().tick());
  ASSERT_TRUE(desk_->engine().tick());
  ASSERT_EQ(desk_->Value("SELECT first_name FROM patients"), "Amina");

  // Both edit before either syncs; the desk's edit is the later one and syncs first.
  Patient(*front_, "Amina F", Ago(*front_, seconds(20)));
  // Against the first copy from 30 seconds ago, the edits are 20 and 10 seconds old, so both are
  // newer than what was synced and the desk's wins.
  Patient(*desk_, "Amina D", Ago(*desk_, seconds(10)));
  ASSERT_TRUE(desk_->engine().tick());
  // The front station finds the desk's newer copy already at the service, so the conflict is met
  // and recorded here, not on the desk.
  ASSERT_TRUE(front_->engine().tick());

  for (EngineStation* s : {front_.get(), desk_.get()}) {
    EXPECT_EQ(s->Value("SELECT first_name FROM patients"), "Amina D");
  }
  EXPECT_EQ(front_->Value("SELECT kept_source || ' ' || entity_type || ' ' || entity_uuid "
                          "FROM sync_conflicts"),
            "cloud patients p-1");
  // The kept copy spells the field firstName and the discarded one FirstName. JSON paths are
  // case-sensitive, and one missing field would make the whole concatenation NULL.
  EXPECT_EQ(front_->Value("SELECT json_extract(kept_data, '$.firstName') || ' / ' || "
                          "json_extract(discarded_data, '$.FirstName') FROM sync_conflicts"),
            "Amina D / Amina F");
  EXPECT_EQ(front_->Value("SELECT has_unresolved_conflict FROM patients"), "1");
  EXPECT_EQ(desk_->Value("SELECT COUNT(*) FROM sync_conflicts"), "0");
  EXPECT_EQ(desk_->Value("SELECT has_unresolved_conflict FROM patients"), "0");

  // Further rounds find nothing new to record.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(desk_->engine().tick());
    ASSERT_TRUE(front_->engine().tick());
  }
  EXPECT_EQ(front_->Value("SELECT COUNT(*) FROM sync_conflicts"), "1");
  EXPECT_EQ(desk_->Value("SELECT COUNT(*) FROM sync_conflicts"), "0");
  // The streamed front() is evaluated only when the check fails, so an empty vector is never read.
  EXPECT_TRUE(lines_.empty()) << lines_.front();
}

TEST_F(CoreKindsRoundTest, AnAppointmentArrivesInTheRoundOfItsNewPatient) {
  // Patient and appointment carry the same time, so their stamps cannot tell which has to be
  // written first.
  const std::string at = Ago(*front_, seconds(5));
  Patient(*front_, "Amina", at);
  ASSERT_TRUE(front_->Exec(fmt::format(
      "INSERT INTO appointments (uuid, patient_uuid, practitioner_uuid, created_at, updated_at) "
      "VALUES ('a-1', 'p-1', 'dr', '{0}', '{0}')",
      at)));
  ASSERT_TRUE(front_->engine().tick());
  ASSERT_TRUE(desk_->engine().tick());
  EXPECT_EQ(desk_->Value("SELECT patient_uuid || ' ' || practitioner_uuid FROM appointments"),
            "p-1 dr");
  // An appointment pulled without its patient would be held here, so zero shows it was written
  // directly.
  EXPECT_EQ(desk_->Value("SELECT COUNT(*) FROM sync_pull_holds"), "0");
  EXPECT_TRUE(lines_.empty()) << lines_.front();
}

}  // namespace
}  // namespace norvessa::testing
