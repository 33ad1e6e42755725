// The engine's operations on the rows that failed to sync, against the real cloud service,
// as the clinic server's review routes call them: an appointment the service refuses,
// retried until it goes, and a pulled appointment whose patient this station lacks, held, listed as
// failed once it has failed in ten caught-up rounds, retried and dismissed.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/helpers/timestamps.h"
#include "modules/sync/engine.h"
#include "modules/sync/kinds/appointments.h"
#include "routes/syncconflicts/services.h"
#include "tests/sync/harness.h"

namespace norvessa::testing {
namespace {

using std::chrono::seconds;

// Patients do not travel in these rounds: a station has only the patients a test gives it.
void ReviewKinds(sync::KindRegistry& kinds) {
  ASSERT_TRUE(sync::RegisterKind<sync::kinds::Appointments>(kinds));
}

class EngineReviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CloudNetworkProblem().empty()) GTEST_SKIP() << CloudNetworkProblem();
    auto started = CloudService::Start();
    ASSERT_TRUE(started) << started.error().message;
    service_ = std::move(*started);
    auto account = service_->CreateAccount();
    ASSERT_TRUE(account) << account.error().message;
    account_ = *account;
  }

  std::unique_ptr<EngineStation> Station(const std::string& installation) {
    EngineStation::Options o;
    o.installation_id = installation;
    o.kinds = ReviewKinds;
    auto s = EngineStation::Start(*service_, account_, std::move(o));
    EXPECT_TRUE(s) << s.error().message;
    if (!s) return nullptr;
    EXPECT_TRUE((*s)->Exec("INSERT INTO practitioners (uuid, full_name) VALUES ('dr', 'Dr H')"));
    return std::move(*s);
  }
  static std::string Stamp(EngineStation& s, seconds from_now = seconds(0)) {
    return helpers::FormatISOTimestamp(s.clock().Now() + from_now);
  }
  static routes::syncconflicts::ConflictSection Failed(EngineStation& s, std::int64_t* waiting) {
    auto all = routes::syncconflicts::SyncConflictService(s.pool()).ListAll();
    EXPECT_TRUE(all.success) << all.error;
    *waiting = all.data.waiting_count;
    return all.data.sections.at(4);
  }

  SyncLogLines log_;
  std::unique_ptr<CloudService> service_;
  CloudAccount account_;
};

TEST_F(EngineReviewTest, ARefusedPushIsRetriedUntilTheServiceTakesIt) {
  auto front = Station("inst-front");
  ASSERT_TRUE(front);
  const std::string big(1100 * 1024, 'b');
  ASSERT_TRUE(front->Exec(fmt::format(
      "INSERT INTO patients (uuid, first_name) VALUES ('pat', 'Amina');"
      "INSERT INTO appointments (uuid, patient_uuid, practitioner_uuid, notes, updated_at) "
      "VALUES ('appt-1', 'pat', 'dr', '{}', '{}')",
      big, Stamp(*front, -seconds(5)))));
  ASSERT_TRUE(front->engine().tick());
  ASSERT_EQ(front->Value("SELECT entity_type || ' ' || entity_uuid FROM sync_quarantine"),
            "appointments appt-1");

  // Retried as it is: stamped now, sent again by the next round, refused again.
  front->clock().Advance(seconds(2));
  ASSERT_TRUE(front->engine().RetryQuarantined("appointments", "appt-1"));
  EXPECT_EQ(front->Value("SELECT COUNT(*) FROM sync_quarantine"), "0");
  EXPECT_EQ(front->Value("SELECT updated_at FROM appointments"), Stamp(*front));
  front->clock().Advance(seconds(1));
  ASSERT_TRUE(front->engine().tick());
  ASSERT_EQ(front->Value("SELECT COUNT(*) FROM sync_quarantine"), "1");

  // Made smaller, then retried: the service takes it and nothing stays quarantined.
  ASSERT_TRUE(front->Exec("UPDATE appointments SET notes = 'short'"));
  front->clock().Advance(seconds(1));
  ASSERT_TRUE(front->engine().RetryQuarantined("appointments", "appt-1"));
  front->clock().Advance(seconds(1));
  ASSERT_TRUE(front->engine().tick());
  EXPECT_EQ(front->Value("SELECT COUNT(*) FROM sync_quarantine"), "0");
  auto desk = Station("inst-desk");
  ASSERT_TRUE(desk);
  ASSERT_TRUE(desk->Exec("INSERT INTO patients (uuid, first_name) VALUES ('pat', 'Amina')"));
  ASSERT_TRUE(desk->engine().tick());
  EXPECT_EQ(desk->Value("SELECT notes FROM appointments WHERE uuid = 'appt-1'"), "short");

  auto gone = front->engine().RetryQuarantined("appointments", "appt-none");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, "the row no longer exists locally");
}

TEST_F(EngineReviewTest, AHeldPullIsListedAfterTenCaughtUpRoundsAndCanBeRetriedOrDismissed) {
  auto front = Station("inst-front");
  auto desk = Station("inst-desk");
  ASSERT_TRUE(front && desk);
  // The patient is the front desk's alone: this kind set does not carry patients.
  ASSERT_TRUE(front->Exec(fmt::format(
      "INSERT INTO patients (uuid, first_name) VALUES ('pat', 'Amina');"
      "INSERT INTO appointments (uuid, patient_uuid, practitioner_uuid, updated_at) VALUES "
      "('appt-1', 'pat', 'dr', '{}')",
      Stamp(*front, -seconds(5)))));
  ASSERT_TRUE(front->engine().tick());

  std::int64_t waiting = 0;
  for (int round = 1; round <= 10; ++round) {
    ASSERT_TRUE(desk->engine().tick());
    const auto failed = Failed(*desk, &waiting);
    SCOPED_TRACE(round);
    EXPECT_EQ(failed.count, round < 10 ? 0 : 1);
    EXPECT_EQ(waiting, round < 10 ? 1 : 0);
  }
  auto failed = Failed(*desk, &waiting);
  ASSERT_EQ(failed.items.size(), 1u);
  EXPECT_EQ(failed.items[0].uuid, "held:appointments:appt-1");
  EXPECT_EQ(failed.items[0].kind, "held");
  EXPECT_TRUE(failed.items[0].reason.value_or("").starts_with("Not applied on this station: "))
      << failed.items[0].reason.value_or("");

  // Retried: waiting again, and tried again in the next round.
  ASSERT_TRUE(desk->engine().RetryHeld("appointments", "appt-1"));
  EXPECT_EQ(Failed(*desk, &waiting).count, 0);
  EXPECT_EQ(waiting, 1);
  ASSERT_TRUE(desk->engine().tick());
  EXPECT_EQ(desk->Value("SELECT caught_up_tries FROM sync_pull_holds"), "1");

  // Once the patient is here, the next round writes the held appointment.
  ASSERT_TRUE(desk->Exec("INSERT INTO patients (uuid, first_name) VALUES ('pat', 'Amina')"));
  ASSERT_TRUE(desk->engine().tick());
  EXPECT_EQ(desk->Value("SELECT COUNT(*) FROM sync_pull_holds"), "0");
  EXPECT_EQ(desk->Value("SELECT COUNT(*) FROM appointments WHERE uuid = 'appt-1'"), "1");

  // A hold dismissed is gone for good; the record stays unwritten.
  ASSERT_TRUE(front->Exec(fmt::format(
      "INSERT INTO patients (uuid, first_name) VALUES ('pat-2', 'Karim');"
      "INSERT INTO appointments (uuid, patient_uuid, practitioner_uuid, updated_at) VALUES "
      "('appt-2', 'pat-2', 'dr', '{}')",
      Stamp(*front, -seconds(4)))));
  ASSERT_TRUE(front->engine().tick());
  ASSERT_TRUE(desk->engine().tick());
  ASSERT_EQ(desk->Value("SELECT entity_id FROM sync_pull_holds"), "appt-2");
  ASSERT_TRUE(desk->engine().DismissHeld("appointments", "appt-2"));
  EXPECT_EQ(desk->Value("SELECT COUNT(*) FROM sync_pull_holds"), "0");
  auto refused = desk->engine().RetryHeld("appointments", "appt-2");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "the record is no longer held");
}

}  // namespace
}  // namespace norvessa::testing
