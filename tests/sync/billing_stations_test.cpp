// The billing kinds and notifications between two stations of one account, against the real
// cloud service: a payment and a step edited on both, the same notice raised on both, a
// payment number drawn on both, and a cancelled payment brought back.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/database/models/queries.h"
#include "modules/sync/holds.h"
#include "modules/sync/kinds/notifications.h"
#include "modules/sync/kinds/payment_line_items.h"
#include "modules/sync/kinds/payment_revisions.h"
#include "modules/sync/kinds/payment_transactions.h"
#include "modules/sync/kinds/payments.h"
#include "tests/sync/harness.h"

namespace norvessa::testing {
namespace {

using std::chrono::seconds;

constexpr std::string_view kVisitsStamp = "2020-01-01T00:00:00.000Z";

void BillingKinds(sync::KindRegistry& kinds) {
  ASSERT_TRUE(sync::RegisterKind<sync::kinds::Payments>(kinds));
  ASSERT_TRUE(sync::RegisterKind<sync::kinds::PaymentRevisions>(kinds));
  ASSERT_TRUE(sync::RegisterKind<sync::kinds::PaymentTransactions>(kinds));
  ASSERT_TRUE(sync::RegisterKind<sync::kinds::PaymentLineItems>(kinds));
  ASSERT_TRUE(sync::RegisterKind<sync::kinds::Notifications>(kinds));
}

class BillingStationsTest : public ::testing::Test {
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
    o.kinds = BillingKinds;
    auto s = EngineStation::Start(*service_, account_, std::move(o));
    EXPECT_TRUE(s) << s.error().message;
    if (!s) return nullptr;
    // The visits both stations know already, the same copies on each.
    EXPECT_TRUE((*s)->Exec(fmt::format(
        "INSERT INTO practitioners (uuid, full_name) VALUES ('dr', 'Dr H');"
        "INSERT INTO patients (uuid, first_name, updated_at) VALUES ('pat', 'Amina', '{0}');"
        "INSERT INTO appointments (uuid, patient_uuid, practitioner_uuid, updated_at) VALUES "
        "('appt-1', 'pat', 'dr', '{0}'), ('appt-2', 'pat', 'dr', '{0}')",
        kVisitsStamp)));
    return std::move(*s);
  }
  static std::string Ago(EngineStation& s, seconds by) {
    return helpers::FormatISOTimestamp(s.clock().Now() - by);
  }
  static void Tick(EngineStation& s) { ASSERT_TRUE(s.engine().tick()); }
  static void Bill(EngineStation& s, const std::string& id, const std::string& number,
                   const std::string& appointment, const std::string& at) {
    ASSERT_TRUE(s.Exec(fmt::format(
        "INSERT INTO payments (uuid, payment_number, appointment_uuid, patient_uuid, "
        "practitioner_uuid, total_amount, patient_share_amount, created_at, updated_at) VALUES "
        "('{0}', '{1}', '{2}', 'pat', 'dr', 2500, 2500, '{3}', '{3}')",
        id, number, appointment, at)));
  }
  static std::string Count(EngineStation& s, std::string_view table) {
    return s.Value(fmt::format("SELECT COUNT(*) FROM {}", table));
  }

  SyncLogLines log_;
  std::unique_ptr<CloudService> service_;
  CloudAccount account_;
  std::unique_ptr<EngineStation> front_, desk_;
};

// The later copy on both; on the losing station one conflict with the cloud's copy kept in
// wire form, its own discarded in local-record form, and the payment's flag.
TEST_F(BillingStationsTest, APaymentEditedOnBothEndsAsTheLaterCopyWithBothSnapshots) {
  Bill(*front_, "pay-1", "N-1", "appt-1", Ago(*front_, seconds(30)));
  Tick(*front_);
  Tick(*desk_);
  ASSERT_EQ(Count(*desk_, "payments"), "1");

  ASSERT_TRUE(front_->Exec(fmt::format(
      "UPDATE payments SET notes = 'paid half', amount_paid = 1250, status = 'partial', "
      "updated_at = '{}'",
      Ago(*front_, seconds(20)))));
  ASSERT_TRUE(desk_->Exec(fmt::format(
      "UPDATE payments SET notes = 'discounted', discount_amount = 500, updated_at = '{}'",
      Ago(*desk_, seconds(10)))));
  Tick(*desk_);
  Tick(*front_);

  for (EngineStation* s : {front_.get(), desk_.get()}) {
    EXPECT_EQ(
        s->Value("SELECT notes || ' ' || amount_paid || ' ' || discount_amount FROM payments"),
        "discounted 0.0 500.0");
  }
  EXPECT_EQ(front_->Value("SELECT kept_source || ' ' || entity_type || ' ' || entity_uuid || ' ' "
                          "|| json_extract(kept_data, '$.notes') || ' ' || "
                          "json_extract(kept_data, '$.issuedAt') || ' / ' || "
                          "json_extract(discarded_data, '$.Notes.String') || ' ' || "
                          "json_extract(discarded_data, '$.AmountPaid') FROM sync_conflicts"),
            fmt::format("cloud payments pay-1 discounted {} / paid half 1250.0",
                        front_->Value("SELECT created_at FROM payments")));
  EXPECT_EQ(front_->Value("SELECT has_unresolved_conflict FROM payments"), "1");
  EXPECT_EQ(Count(*desk_, "sync_conflicts"), "0");
  EXPECT_EQ(desk_->Value("SELECT has_unresolved_conflict FROM payments"), "0");

  for (int i = 0; i < 2; ++i) {
    Tick(*desk_);
    Tick(*front_);
  }
  EXPECT_EQ(Count(*front_, "sync_conflicts"), "1");
  EXPECT_TRUE(log_.Take().empty());
}

// A step edited on both: its conflict is the step's, with both copies, and the flag raised
// is its payment's.
TEST_F(BillingStationsTest, AStepConflictFlagsItsPayment) {
  Bill(*front_, "pay-1", "N-1", "appt-1", Ago(*front_, seconds(40)));
  ASSERT_TRUE(front_->Exec(
      fmt::format("INSERT INTO payment_transactions (uuid, payment_uuid, amount, payment_method, "
                  "payment_date, created_at, updated_at) VALUES ('tx-1', 'pay-1', 1000, 'cash', "
                  "'2026-01-02', '{0}', '{0}')",
                  Ago(*front_, seconds(40)))));
  Tick(*front_);
  Tick(*desk_);
  ASSERT_EQ(Count(*desk_, "payment_transactions"), "1");

  ASSERT_TRUE(
      front_->Exec(fmt::format("UPDATE payment_transactions SET amount = 1200, updated_at = '{}'",
                               Ago(*front_, seconds(20)))));
  ASSERT_TRUE(desk_->Exec(
      fmt::format("UPDATE payment_transactions SET payment_method = 'card', updated_at = '{}'",
                  Ago(*desk_, seconds(10)))));
  Tick(*desk_);
  Tick(*front_);

  for (EngineStation* s : {front_.get(), desk_.get()}) {
    EXPECT_EQ(s->Value("SELECT amount || ' ' || payment_method FROM payment_transactions"),
              "1000.0 card");
  }
  EXPECT_EQ(front_->Value("SELECT entity_type || ' ' || entity_uuid || ' ' || kept_source || ' ' "
                          "|| json_extract(kept_data, '$.paymentId') || ' ' || "
                          "json_extract(discarded_data, '$.Amount') FROM sync_conflicts"),
            "payment_transactions tx-1 cloud pay-1 1200.0");
  EXPECT_EQ(front_->Value("SELECT has_unresolved_conflict FROM payments"), "1");
  EXPECT_EQ(desk_->Value("SELECT has_unresolved_conflict FROM payments"), "0");
  EXPECT_TRUE(log_.Take().empty());
}

// Each station's scanner raises the same notice under its own uuid: one row on each, nothing
// held, no conflict.
TEST_F(BillingStationsTest, TheSameNoticeRaisedOnBothStationsIsOneRowOnEach) {
  for (auto [s, id] : {std::pair{front_.get(), "n-front"}, std::pair{desk_.get(), "n-desk"}}) {
    models::Queries q(s->pool());
    models::CreateNotificationIfNotExistsParams p;
    p.Uuid = id;
    p.Type = "missed_appointment";
    p.Severity = "warning";
    p.PatientUuid = "pat";
    p.EntityType = "appointment";
    p.EntityUuid = "appt-1";
    p.DedupeKey = "missed_appointment:appt-1";
    auto made = q.CreateNotificationIfNotExists(p);
    ASSERT_TRUE(made) << made.error().message;
  }
  for (int i = 0; i < 2; ++i) {
    Tick(*front_);
    Tick(*desk_);
  }
  for (auto [s, id] : {std::pair{front_.get(), "n-front"}, std::pair{desk_.get(), "n-desk"}}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(s->Value("SELECT group_concat(uuid) FROM notifications"), id);
    EXPECT_EQ(Count(*s, "sync_pull_holds"), "0");
    EXPECT_EQ(Count(*s, "sync_conflicts"), "0");
  }
  EXPECT_TRUE(log_.Take().empty());
}

// Both stations draw the same number: each holds the other's payment with the store's
// reason, through caught-up rounds until it counts as failed, and writes it in the round after
// its own clash is gone; no payment is overwritten or merged meanwhile.
TEST_F(BillingStationsTest, APaymentOnAClashingNumberIsHeldUntilTheClashHereIsGone) {
  Bill(*front_, "pay-f", "2026-0001", "appt-1", Ago(*front_, seconds(30)));
  Bill(*desk_, "pay-d", "2026-0001", "appt-2", Ago(*desk_, seconds(25)));
  const std::string desk_own =
      "SELECT payment_number || ' ' || appointment_uuid || ' ' || updated_at FROM payments "
      "WHERE uuid = 'pay-d'";
  const std::string before = desk_->Value(desk_own);
  Tick(*front_);
  for (std::int64_t i = 0; i < sync::kHoldCaughtUpTriesBeforeFailed; ++i) Tick(*desk_);

  auto holds = models::ListSyncPullHolds(desk_->pool());
  ASSERT_TRUE(holds && holds->size() == 1u);
  EXPECT_EQ((*holds)[0].EntityID, "pay-f");
  EXPECT_NE((*holds)[0].Reason.find("UNIQUE constraint failed: payments.payment_number"),
            std::string::npos)
      << (*holds)[0].Reason;
  EXPECT_EQ((*holds)[0].CaughtUpTries, sync::kHoldCaughtUpTriesBeforeFailed);
  EXPECT_EQ(desk_->Value(desk_own), before);
  EXPECT_EQ(desk_->Value("SELECT group_concat(uuid) FROM payments"), "pay-d");
  Tick(*front_);
  EXPECT_EQ(front_->Value("SELECT group_concat(uuid) FROM payments"), "pay-f");
  EXPECT_EQ(front_->Value("SELECT group_concat(entity_id) FROM sync_pull_holds"), "pay-d");

  // The desk's bill renumbered: the front's is written in the desk's next round, and the
  // renumbered copy replaces the front's hold.
  ASSERT_TRUE(desk_->Exec(fmt::format(
      "UPDATE payments SET payment_number = '2026-0002', updated_at = '{}' WHERE uuid = 'pay-d'",
      Ago(*desk_, seconds(5)))));
  Tick(*desk_);
  Tick(*front_);
  for (EngineStation* s : {front_.get(), desk_.get()}) {
    EXPECT_EQ(s->Value("SELECT group_concat(uuid || ' ' || payment_number || ' ' || "
                       "appointment_uuid, ', ') FROM (SELECT * FROM payments ORDER BY uuid)"),
              "pay-d 2026-0002 appt-2, pay-f 2026-0001 appt-1");
    EXPECT_EQ(Count(*s, "sync_pull_holds"), "0");
    EXPECT_EQ(Count(*s, "sync_conflicts"), "0");
  }
  // Each failed apply was logged when it failed; nothing else.
  for (const auto& line : log_.Take()) {
    EXPECT_NE(line.find("sync: failed to apply pulled payment pay-"), std::string::npos) << line;
  }
}

// A missed visit's payment cancelled and soft-deleted on one station, then brought back
// there: the other station's row follows both as updates of the same row.
TEST_F(BillingStationsTest, ACancelledPaymentBroughtBackReachesTheOtherStationAsAnUpdate) {
  Bill(*front_, "pay-1", "N-1", "appt-1", Ago(*front_, seconds(40)));
  Tick(*front_);
  Tick(*desk_);
  const std::string desk_id = desk_->Value("SELECT id FROM payments");
  const std::string row =
      "SELECT id || ' ' || status || ' ' || IFNULL(cancelled_at, '-') || ' ' || "
      "IFNULL(cancel_reason, '-') || ' ' || IFNULL(deleted_at, '-') FROM payments";

  const std::string cancelled_at = Ago(*front_, seconds(30));
  ASSERT_TRUE(front_->Exec(
      fmt::format("UPDATE payments SET status = 'cancelled', cancelled_at = '{0}', cancel_reason = "
                  "'no_show', deleted_at = '{0}', updated_at = '{0}'",
                  cancelled_at)));
  Tick(*front_);
  Tick(*desk_);
  EXPECT_EQ(desk_->Value(row),
            fmt::format("{} cancelled {} no_show {}", desk_id, cancelled_at, cancelled_at));

  ASSERT_TRUE(front_->Exec(fmt::format(
      "UPDATE payments SET status = 'pending', cancelled_at = NULL, cancel_reason = NULL, "
      "deleted_at = NULL, updated_at = '{}'",
      Ago(*front_, seconds(20)))));
  Tick(*front_);
  Tick(*desk_);
  EXPECT_EQ(desk_->Value(row), fmt::format("{} pending - - -", desk_id));
  EXPECT_EQ(Count(*desk_, "sync_conflicts"), "0");
  EXPECT_TRUE(log_.Take().empty());
}

// The service checks pushed billing records with the stations' decoders: an amount that is
// not a number is refused for good with the decoder's reason, and nothing of it is stored.
TEST_F(BillingStationsTest, ThePushedAmountThatIsNotANumberIsRefusedByTheService) {
  const Json bad = {{"id", "pay-x"},
                    {"paymentNumber", "N-9"},
                    {"totalAmount", "2500"},
                    {"createdAt", "2026-01-02T10:00:00.000Z"},
                    {"updatedAt", "2026-01-02T10:00:00.000Z"}};
  auto answer =
      front_->cloud().Call("POST", "/v1/clinics/sync/batch",
                           Json{{"push", {{"invoices", Json::array({bad})}}},
                                {"pull", {{"invoices", {{"since", "1970-01-01T00:00:00.000Z"}}}}}}
                               .dump());
  ASSERT_TRUE(answer) << answer.error().message;
  ASSERT_EQ(answer->status, 200) << answer->body;
  const Json body = answer->json();
  EXPECT_EQ(body["push"]["invoices"]["failed"],
            Json::parse(R"([{"id":"pay-x","reason":"json: cannot decode string into field )"
                        R"(\"totalAmount\" of type number"}])"));
  EXPECT_EQ(body["pull"]["invoices"]["invoices"], Json::array());
}

}  // namespace
}  // namespace norvessa::testing
