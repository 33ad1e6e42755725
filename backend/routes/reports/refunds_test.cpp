// Money handed back, whichever way the cashier hands it back, reaches the revenue report:
// the reversal of a step, the refund a discount demands and the refund a convention
// demands, each made through the billing service over a real database.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/database/models/queries.h"
#include "core/helpers/ids.h"
#include "routes/payments/test_fixture.h"
#include "routes/reports/services.h"

namespace norvessa::routes::reports {
namespace {

// Adds to the billing fixture what the refund cases start from: a bill paid in full, a convention
// to apply to it, and the payment's uuid kept for the calls that follow.
class RefundReportTest : public payments::testing::PaymentServiceFixture {
 public:
  // The visit's bill of 1000 DA, paid in full by one cash step; the step's uuid.
  std::string PaidBill() {
    models::UpsertVisitServiceParams line;
    line.Uuid = helpers::GenerateUUID();
    line.AppointmentUuid = appointment_;
    line.Name = "Consultation";
    line.Category = "consultation";
    line.UnitPrice = 1000;
    auto q = Q();
    Must(q.UpsertVisitService(line));
    // The visit's line is stored before the payment is ensured, so the bill has 1000 DA of service
    // to charge.
    payment_ = Must(service_->EnsurePaymentForAppointment(appointment_, patient_, practitioner_,
                                                          std::nullopt, actor_))
                   .Uuid;
    payments::UpsertPaymentTransactionRequest step;
    step.payment_uuid = payment_;
    step.amount = 1000;
    step.payment_method = "cash";
    auto made = service_->UpsertPaymentTransaction(step, actor_);
    EXPECT_TRUE(made.success) << made.message << ": " << made.error;
    return made.data.uuid;
  }
  // Stores an active convention that covers `percent` of a bill and gives its uuid. EXPECT is used
  // because gtest's ASSERT macros cannot stand in a function that returns a value.
  std::string Convention(double percent) {
    const std::string uuid = helpers::GenerateUUID();
    EXPECT_TRUE(models::Exec(db_->pool(),
                             "INSERT INTO conventions (uuid, name, payer_type, coverage_mode, "
                             "coverage_value, is_active) VALUES (?, 'Sonatrach', 'entreprise', "
                             "'percentage', ?, 1)",
                             uuid, percent));
    return uuid;
  }

  // Set by PaidBill, which must run before a discount or convention is applied.
  std::string payment_;
};

TEST_F(RefundReportTest, EveryWayOfHandingMoneyBackCountsAsARefund) {
  struct Case {
    const char* name;
    double refund;  // handed back, in DA
  };
  // A discount of 150 leaves 850 due on 1000 paid, and a convention of 20 percent covers 200, so
  // those sums go back.
  const std::vector<Case> cases = {
      {"a step refunded", 1000},
      {"a discount below what was paid", 150},
      {"a convention covering part of what was paid", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh fixture; otherwise the steps and refunds of the case before would add
    // to this one's totals. The pair also stays balanced with gtest's own SetUp before the body
    // and TearDown after it.
    TearDown();
    SetUp();
    const std::string step = PaidBill();
    const std::string how = c.name;
    if (how == "a step refunded") {
      auto r = service_->RefundPaymentTransaction(step, actor_);
      ASSERT_TRUE(r.success) << r.message << ": " << r.error;
    } else if (how == "a discount below what was paid") {
      auto r = service_->ApplyDiscountToPayment(payment_, "fidelity", true, "cash", actor_, 150);
      ASSERT_TRUE(r.success && r.data.applied) << r.message << ": " << r.error;
    } else {
      auto r = service_->ApplyConventionToPayment(payment_, Convention(20), true, "card", actor_);
      ASSERT_TRUE(r.success && r.data.applied) << r.message << ": " << r.error;
    }

    ReportService reports(db_->pool(), clock_);
    // The range has to hold the day of the fixture's clock, or the report would be empty.
    auto report = reports.GetRevenueReport({"2026-03-01", "2026-03-31"});
    ASSERT_TRUE(report.success) << report.message << ": " << report.error;
    EXPECT_DOUBLE_EQ(report.data.refunded_total, c.refund);
    EXPECT_EQ(report.data.refund_count, 1);
    EXPECT_DOUBLE_EQ(report.data.total, 1000 - c.refund);
    std::vector<std::pair<double, bool>> rows;
    // Reduced to amount and refund flag, so that std::find can look for a whole row whatever the
    // order. The refund is stored with its sign turned: -150 for the discount.
    for (const auto& t : report.data.transactions) rows.emplace_back(t.amount, t.is_refund);
    EXPECT_EQ(rows.size(), 2u);
    EXPECT_NE(std::find(rows.begin(), rows.end(), std::make_pair(-c.refund, true)), rows.end())
        << "the refund row is listed as a refund";
    EXPECT_NE(std::find(rows.begin(), rows.end(), std::make_pair(1000.0, false)), rows.end())
        << "the step stays a step";
  }
}

}  // namespace
}  // namespace norvessa::routes::reports
