/*
 * Runs the service against the fixture's database and checks both the answers and the stored rows.
 * Each test gets a new service with no laboratory step. Most setups change tables directly with
 * SQL to reach states the service itself does not produce, such as a refunded payment, then go
 * through the service and read the lines and the bill back.
 */
#include "routes/visit_services/services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"
#include "core/helpers/ids.h"
#include "routes/payments/test_fixture.h"

namespace norvessa::routes::visit_services {
namespace {

// Adds to the billing fixture the service under test and short builders for requests, catalogue
// rows and the bill. The requests target the fixture's single `appointment_`.
class VisitServiceServiceTest : public payments::testing::BillingFixture {
 public:
  void SetUp() override {
    BillingFixture::SetUp();
    // A fatal assertion in the base `SetUp` returns only from that function, so without this check
    // the next line could use a database that was not set up.
    if (HasFatalFailure()) return;
    service_ = std::make_unique<VisitServiceService>(db_->pool(), LabAutoAssign{}, clock_);
  }
  void TearDown() override {
    // The service holds a reference to the pool, so it is destroyed before the base fixture tears
    // down.
    service_.reset();
    BillingFixture::TearDown();
  }

  std::int64_t Count(const std::string& sql) {
    return Must(models::QueryOne<std::int64_t>(db_->pool(), sql));
  }
  // Inserts a catalogue row and returns its uuid. `?1` is bound once and used twice, so the slug
  // equals the uuid and two services with the same name do not share a slug.
  std::string CatalogueService(const std::string& name, std::optional<double> price,
                               int active = 1) {
    std::string uuid = helpers::GenerateUUID();
    // `EXPECT_TRUE` because the fatal `ASSERT_` macros cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(models::Exec(db_->pool(),
                             "INSERT INTO services (uuid, slug, name, category, price, is_active) "
                             "VALUES (?1, ?1, ?2, 'acte', ?3, ?4)",
                             uuid, name, price, static_cast<std::int64_t>(active)));
    return uuid;
  }
  // Returns the bill as it stands at the call. Later changes do not reach this copy, so tests keep
  // its uuid and read the payment again.
  models::Payment Bill() {
    return Must(service_->payments().EnsurePaymentForAppointment(
        appointment_, patient_, practitioner_, std::nullopt, actor_));
  }
  UpsertVisitServiceRequest Custom(std::string label, double price) {
    UpsertVisitServiceRequest r;
    r.appointment_uuid = appointment_;
    r.custom_label = std::move(label);
    r.unit_price = price;
    return r;
  }
  UpsertVisitServiceRequest FromCatalogue(std::string service) {
    UpsertVisitServiceRequest r;
    r.appointment_uuid = appointment_;
    r.service_uuid = std::move(service);
    return r;
  }

  std::unique_ptr<VisitServiceService> service_;
};

TEST_F(VisitServiceServiceTest, ALineIsASnapshotOfWhatItCharges) {
  // Inactive on purpose: charging it must still succeed.
  const std::string inactive = CatalogueService("Suture", 1200, /*active=*/0);
  auto catalogue = service_->UpsertVisitService(FromCatalogue(inactive), actor_);
  ASSERT_TRUE(catalogue.success) << catalogue.error;
  // Later catalogue edits do not reach the line.
  ASSERT_TRUE(db_->Exec("UPDATE services SET name = 'Renamed', price = 1"));

  // `Custom` leaves the reason unset, so this also shows that a custom charge needs none.
  UpsertVisitServiceRequest custom = Custom("Pansement", 300);
  auto no_reason = service_->UpsertVisitService(custom, actor_);
  ASSERT_TRUE(no_reason.success) << no_reason.error;

  auto q = models::Queries(db_->pool());
  auto rows = Must(q.ListVisitServices(appointment_));
  ASSERT_EQ(rows.size(), 2u);
  // Had the line followed the catalogue, this would read "Renamed" and the price 1.
  EXPECT_EQ(rows[0].Name, "Suture");
  EXPECT_EQ(rows[0].UnitPrice, 1200);
  EXPECT_EQ(rows[0].CustomLabel, std::nullopt);
  EXPECT_EQ(rows[0].CustomReason, std::nullopt);
  EXPECT_EQ(rows[1].ServiceUuid, std::nullopt);
  EXPECT_EQ(rows[1].CustomReason, std::nullopt);
  // The row read after the edit still matches the answer given before it.
  EXPECT_EQ(hydrate(rows[0]).name, catalogue.data.name);
}

TEST_F(VisitServiceServiceTest, EveryStatusButCancelledTakesChanges) {
  for (const char* status : {"scheduled", "arrived", "in_consultation", "done", "no_show"}) {
    // No WHERE clause: every appointment in the database takes the status.
    ASSERT_TRUE(db_->Exec(std::string("UPDATE appointments SET status = '") + status + "'"));
    auto added = service_->UpsertVisitService(Custom("Soin", 10), actor_);
    EXPECT_TRUE(added.success) << status << ": " << added.error;
  }
  ASSERT_TRUE(db_->Exec("UPDATE appointments SET status = 'cancelled'"));
  // Any of the lines will do, since the refusal depends on the visit and not on the line.
  const std::string line =
      Must(models::QueryOne<std::string>(db_->pool(), "SELECT uuid FROM visit_services LIMIT 1"));
  auto removed = service_->DeleteVisitService(line, actor_);
  EXPECT_EQ(removed.message, "This visit is cancelled and its services can no longer be changed");
  EXPECT_EQ(removed.error, "appointment is cancelled");
  // One line for each of the five statuses; the refused removal took none away.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM visit_services WHERE deleted_at IS NULL"), 5);
}

// The line and the rebuilt bill commit together: a refused or failed rebuild takes the line
// change back, so the bill never disagrees with the visit.
TEST_F(VisitServiceServiceTest, AFailedRebuildTakesTheLineChangeBack) {
  // The bill exists before the lines, so each later change has a payment to rebuild and the cases
  // below have one to block.
  const models::Payment bill = Bill();
  // Two lines, so that a removal still writes a line item.
  ASSERT_TRUE(service_->UpsertVisitService(Custom("Consultation", 1000), actor_).success);
  auto kept = service_->UpsertVisitService(Custom("Radio", 400), actor_);
  ASSERT_TRUE(kept.success) << kept.error;
  // The baseline for the cases: a change that is rolled back must not leave a revision behind.
  const std::int64_t revisions = Count("SELECT COUNT(*) FROM payment_revisions");
  // `setup` makes the rebuild fail, `undo` restores the state for the next case, and `error` is
  // looked for as a part of the answer's error, so surrounding text is allowed.
  struct Case {
    const char* name;
    const char* setup;
    const char* undo;
    std::string error;
  };
  // The first two are refused because of the payment's status. The third lets the rebuild start
  // and makes its insert of a line item fail, which shows that a database error is undone in the
  // same way.
  const std::vector<Case> cases = {
      {"refunded", "UPDATE payments SET status = 'refunded'",
       "UPDATE payments SET status = 'pending'",
       "this payment is refunded and can no longer be changed"},
      {"cancelled", "UPDATE payments SET status = 'cancelled'",
       "UPDATE payments SET status = 'pending'",
       "this payment is cancelled and can no longer be changed"},
      {"failing write",
       "CREATE TRIGGER no_lines BEFORE INSERT ON payment_line_items "
       "BEGIN SELECT RAISE(ABORT, 'line items are read-only'); END",
       "DROP TRIGGER no_lines", "line items are read-only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db_->Exec(c.setup));
    auto added = service_->UpsertVisitService(Custom("Soin", 50), actor_);
    EXPECT_FALSE(added.success);
    EXPECT_EQ(added.message, "Failed to update the payment for this visit");
    EXPECT_NE(added.error.find(c.error), std::string::npos) << added.error;
    // Removes the 400 line, so success here would leave a bill of 1000.
    auto removed = service_->DeleteVisitService(kept.data.uuid, actor_);
    EXPECT_EQ(removed.message, "Failed to update the payment for this visit");
    EXPECT_NE(removed.error.find(c.error), std::string::npos) << removed.error;
    ASSERT_TRUE(db_->Exec(c.undo));

    // Counts soft-deleted rows too: the refused line of 50 must be gone altogether, not merely
    // marked deleted. The next count then shows that the refused removal left no deletion mark.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM visit_services"), 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM visit_services WHERE deleted_at IS NULL"), 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM payment_line_items WHERE deleted_at IS NULL"), 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM payment_revisions"), revisions);
  }
  auto q = models::Queries(db_->pool());
  // 1000 + 400: neither the 50 nor the removal reached the bill in any of the cases.
  EXPECT_EQ(Must(q.GetPaymentByUUID(bill.Uuid)).TotalAmount, 1400);
}

TEST_F(VisitServiceServiceTest, ACustomChargeIsNeverCoveredByAListingConvention) {
  const std::string covered = CatalogueService("Consultation", 1000);
  const std::string convention = helpers::GenerateUUID();
  // Covers 80 percent, and only the "Consultation" service is listed under it below.
  ASSERT_TRUE(models::Exec(db_->pool(),
                           "INSERT INTO conventions (uuid, name, payer_type, coverage_mode, "
                           "coverage_value) VALUES (?, 'CNAS', 'cnas', 'percentage', 80)",
                           convention));
  ASSERT_TRUE(models::Exec(db_->pool(),
                           "INSERT INTO convention_services (uuid, convention_uuid, service_uuid) "
                           "VALUES (?, ?, ?)",
                           helpers::GenerateUUID(), convention, covered));
  const models::Payment bill = Bill();
  // Set on the payment before any line is added, so both rebuilds work with the convention in
  // place.
  ASSERT_TRUE(db_->Exec("UPDATE payments SET convention_uuid = '" + convention + "'"));

  ASSERT_TRUE(service_->UpsertVisitService(FromCatalogue(covered), actor_).success);
  // The blanks around the label check that the trimmed text reaches the bill's line item.
  ASSERT_TRUE(service_->UpsertVisitService(Custom(" Pansement ", 500), actor_).success);
  auto q = models::Queries(db_->pool());
  auto lines = Must(q.ListPaymentLineItems(bill.Uuid));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].CoveredBy, "insurer");
  EXPECT_EQ(lines[1].Label, "Pansement");
  EXPECT_EQ(lines[1].CoveredBy, "patient");
  auto payment = Must(q.GetPaymentByUUID(bill.Uuid));
  // The listed service at 1000 splits into 800 for the insurer and 200 for the patient; the custom
  // 500 falls wholly to the patient, which makes 700.
  EXPECT_EQ(payment.PatientShareAmount, 200 + 500);
  EXPECT_EQ(payment.InsurerShareAmount, 800);
}

TEST_F(VisitServiceServiceTest, TheSameServiceTwiceIsBilledTwice) {
  const models::Payment bill = Bill();
  const std::string service = CatalogueService("Injection", 250);
  ASSERT_TRUE(service_->UpsertVisitService(FromCatalogue(service), actor_).success);
  ASSERT_TRUE(service_->UpsertVisitService(FromCatalogue(service), actor_).success);
  auto list = service_->ListVisitServices(appointment_);
  ASSERT_TRUE(list.success);
  EXPECT_EQ(list.data.items.size(), 2u);
  // 2 × 250. The listing and the stored bill are checked separately, as each has its own total.
  EXPECT_EQ(list.data.total, 500);
  auto q = models::Queries(db_->pool());
  EXPECT_EQ(Must(q.GetPaymentByUUID(bill.Uuid)).TotalAmount, 500);
}

}  // namespace
}  // namespace norvessa::routes::visit_services
