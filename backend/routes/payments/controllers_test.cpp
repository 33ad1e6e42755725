// The controller's checks before the service: the path value's form, then the body's rules;
// a refused check answers "Validation failed" with the check's text and writes nothing.

#include "routes/payments/controllers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "routes/payments/test_fixture.h"

namespace norvessa::routes::payments {
namespace {

// Puts a controller in front of the base fixture's service, so a test goes through the same checks
// as a request.
class PaymentControllerTest : public testing::PaymentServiceFixture {
 public:
  void SetUp() override {
    PaymentServiceFixture::SetUp();
    // A fatal assertion in the base SetUp returns only from that function. Without this test the
    // next line could dereference a service that was never made.
    if (HasFatalFailure()) return;
    controller_ = std::make_unique<PaymentController>(*service_);
  }
  void TearDown() override {
    // The controller refers to the service, so it goes before the base fixture takes the service
    // down.
    controller_.reset();
    PaymentServiceFixture::TearDown();
  }
  std::unique_ptr<PaymentController> controller_;
};

// Drops the typed data of an envelope, so methods with different answers fit in one table.
struct Outcome {
  bool success;
  std::string message, error;
};

TEST_F(PaymentControllerTest, PathValuesAreCheckedThenPassedAsTheyCame) {
  PaymentController& c = *controller_;
  const std::string me = actor_;
  const auto as = [](const auto& envelope) {
    return Outcome{envelope.success, envelope.message, envelope.error};
  };
  // One entry for each controller method that takes a path UUID. The list, the revenue summary and
  // the upsert have none and are left out.
  const std::vector<std::pair<const char*, std::function<Outcome(std::string_view)>>> methods = {
      {"get", [&](std::string_view u) { return as(c.GetPaymentByUUID(u)); }},
      {"rows", [&](std::string_view u) { return as(c.ListPaymentTransactions(u)); }},
      {"revisions", [&](std::string_view u) { return as(c.ListPaymentRevisions(u)); }},
      {"prints", [&](std::string_view u) { return as(c.GetPaymentPrintHistory(u)); }},
      {"eligible", [&](std::string_view u) { return as(c.ListEligibleConventionsForPayment(u)); }},
      {"convention",
       [&](std::string_view u) {
         // The path is checked first, so with the bad UUIDs used below this body never reaches its
         // rules.
         return as(c.ApplyConventionToPayment(u, {"0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b"}, me));
       }},
      {"claim",
       [&](std::string_view u) {
         return as(c.UpdateInsurerClaim(u, {{}, "paid"}, me));
       }},
      {"no convention",
       [&](std::string_view u) { return as(c.RemoveConventionFromPayment(u, me)); }},
      {"discount",
       [&](std::string_view u) {
         return as(c.ApplyDiscountToPayment(u, {10, "x"}, me));
       }},
      {"no discount", [&](std::string_view u) { return as(c.RemoveDiscountFromPayment(u, me)); }},
      {"refund", [&](std::string_view u) { return as(c.RefundPaymentTransaction(u, me)); }},
      {"delete", [&](std::string_view u) { return as(c.DeletePaymentTransaction(u, me)); }},
  };
  for (const auto& [name, call] : methods) {
    SCOPED_TRACE(name);
    // Blanks alone count as missing, with the same text as an empty value.
    for (const char* empty : {"", "   "}) {
      Outcome o = call(empty);
      EXPECT_FALSE(o.success);
      EXPECT_EQ(o.message, "Validation failed");
      EXPECT_EQ(o.error, "UUID is required");
    }
    // This value lacks its last group: it gets past the check for a missing value and fails on the
    // form.
    Outcome bad = call("0190a1b2-c3d4-7e5f-8a9b");
    EXPECT_EQ(bad.message, "Validation failed");
    EXPECT_EQ(bad.error, "UUID must be a valid UUID");
  }
}

}  // namespace
}  // namespace norvessa::routes::payments
