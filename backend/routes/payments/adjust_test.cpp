// Adjustments of a payment (conventions, discounts and the refunds they demand, the
// insurer claim) and the reopening of a missed visit's payment.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "core/base/json_record.h"
#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"
#include "core/helpers/ids.h"
#include "core/helpers/timestamps.h"
#include "routes/payments/services.h"
#include "routes/payments/test_fixture.h"

namespace norvessa::routes::payments {
namespace {

// Exercises changes to an existing payment against a real database: discounts, conventions, the
// refund owed when the patient's share falls below what was collected, insurer claim updates, and
// reopening after a missed visit. Tests first write visit lines and bill them through the service,
// then call the operation under test and read the stored rows back instead of relying on the
// answer alone. Refusals are checked by comparing a text snapshot of the payment taken before and
// after the call. Table-driven tests tear down and set up the fixture again inside their loops, so
// cases share no rows.
class PaymentAdjustTest : public testing::PaymentServiceFixture {
 public:
  // Writes straight to the visit, not to the payment. A line added after billing reaches the
  // payment once the service next rebuilds it, which the reopening test relies on.
  void AddLine(std::string name, double price, std::optional<std::string> service = {}) {
    models::UpsertVisitServiceParams p;
    // A fresh uuid makes the upsert insert, so calling this twice with the same name and price
    // gives two lines.
    p.Uuid = helpers::GenerateUUID();
    p.AppointmentUuid = appointment_;
    p.ServiceUuid = std::move(service);
    p.Name = std::move(name);
    p.Category = "autre";
    p.UnitPrice = price;
    auto q = Q();
    Must(q.UpsertVisitService(p));
  }
  // Inserts by SQL so a test can choose the active flag and creation time freely, including an
  // inactive or back-dated convention. Coverage is a percentage: 30 on a bill of 1000 leaves the
  // payer 300 and the patient 700. The name ends in the uuid's first eight characters, which the
  // JSON check on eligible conventions rebuilds.
  std::string Convention(std::string payer, double percent, int active = 1,
                         std::string created_at = "2026-01-01T00:00:00.000Z") {
    std::string uuid = helpers::GenerateUUID();
    EXPECT_TRUE(models::Exec(db_->pool(),
                             "INSERT INTO conventions (uuid, name, payer_type, coverage_mode, "
                             "coverage_value, is_active, created_at) "
                             "VALUES (?, ?, ?, 'percentage', ?, ?, ?)",
                             uuid, "Convention " + uuid.substr(0, 8), payer, percent,
                             static_cast<std::int64_t>(active), created_at));
    return uuid;
  }
  // The creation time has no default because the order of enrolments is part of what the
  // eligibility test checks. The active flag here belongs to the enrolment and is separate from
  // the convention's own.
  void Enrol(const std::string& convention, std::string created_at, int active = 1) {
    EXPECT_TRUE(models::Exec(db_->pool(),
                             "INSERT INTO patient_convention_enrollments (uuid, patient_uuid, "
                             "convention_uuid, is_active, created_at) VALUES (?, ?, ?, ?, ?)",
                             helpers::GenerateUUID(), patient_, convention,
                             static_cast<std::int64_t>(active), created_at));
  }
  // The visit's payment billing `lines`, with `collected` taken through a step.
  std::string Bill(std::vector<double> lines, double collected = 0) {
    // The lines must exist before the payment is ensured, as it is the ensuring call that turns
    // them into a bill.
    for (double price : lines) AddLine("Acte", price);
    std::string uuid = Must(service_->EnsurePaymentForAppointment(
                                appointment_, patient_, practitioner_, std::nullopt, actor_))
                           .Uuid;
    // With nothing collected no step is recorded and the payment stays pending. A step of 300 on
    // 1000 leaves it partial, and one of 1000 makes it paid.
    if (collected > 0) {
      UpsertPaymentTransactionRequest r;
      r.payment_uuid = uuid;
      r.amount = collected;
      auto step = service_->UpsertPaymentTransaction(r, actor_);
      EXPECT_TRUE(step.success) << step.message;
    }
    return uuid;
  }
  // The visit's payment, soft-deleted or not.
  models::Payment Row(const std::string& uuid) {
    auto q = Q();
    // The lookup goes by the fixture's appointment, so the uuid serves as a check that the visit
    // still has the same payment. Including deleted rows lets tests inspect a payment that was
    // dropped.
    models::Payment p = Must(q.GetPaymentByAppointmentIncludingDeleted(appointment_));
    EXPECT_EQ(p.Uuid, uuid);
    return p;
  }
  std::vector<models::PaymentTransaction> Transactions(const std::string& payment) {
    auto q = Q();
    return Must(q.ListPaymentTransactions(payment));
  }
  std::vector<models::PaymentRevision> Revisions(const std::string& payment) {
    auto q = Q();
    return Must(q.ListPaymentRevisions(payment));
  }
  // Reads through the pool, outside any transaction of the service, so it sees committed rows. The
  // query has to yield one integer.
  std::int64_t Count(std::string_view sql) {
    return Must(models::QueryOne<std::int64_t>(db_->pool(), sql));
  }
  // Counts update entries on payments across the whole database, not for one payment. Creating a
  // payment and collecting a step add nothing here, so tests can compare it with the exact number
  // of adjustments made.
  std::int64_t Updates() {
    return Count(
        "SELECT COUNT(*) FROM audit_logs WHERE operation_type = 'update' AND entity_type = "
        "'payment'");
  }
  // Everything an adjustment could write, to show that a refused one wrote none of it.
  std::string Footprint(const std::string& payment) {
    models::Payment p = Row(payment);
    // Row counts stand in for the contents of transactions, revisions and audit entries, which is
    // enough to catch an extra write. The discount reason isn't part of the snapshot, so a test
    // that cares about it has to check it separately.
    return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}", p.Status, p.AmountPaid, p.PatientShareAmount,
                       p.DiscountAmount, p.ConventionUuid.value_or("-"),
                       Transactions(payment).size(), Revisions(payment).size(), Updates());
  }
};

// ---- discounts ----

TEST_F(PaymentAdjustTest, TheDiscountIsChecked) {
  // Each row bills 700 and tries one discount. A null message marks the case that must succeed;
  // the others give the exact user message and the internal error. The share column is compared in
  // the successful case, while refused ones are covered by the snapshot.
  struct Case {
    const char* name;
    double amount;
    const char* reason;
    const char* message;  // nullptr: applied
    const char* error;
    double share;
  } cases[] = {
      {"half a centime over the share is within one centime", 700.005, "fidelity", nullptr, nullptr,
       0},
      {"two centimes over", 700.02, "fidelity",
       "The discount can't exceed the patient's share (700.00)", "discount exceeds patient share",
       700},
      {"zero", 0, "fidelity", "The discount must be greater than zero", "invalid discount amount",
       700},
      {"below a centime", 0.004, "fidelity", "The discount must be greater than zero",
       "invalid discount amount", 700},
      {"negative", -50, "fidelity", "The discount must be greater than zero",
       "invalid discount amount", 700},
      {"blank reason", 50, " \t ", "A reason is required for a discount", "missing discount reason",
       700},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework has already set the fixture up once before the body, so tearing down first
    // keeps the calls paired. Without the reset, a second billing would add its line to the same
    // visit and the share would no longer be 700.
    TearDown();
    SetUp();
    const std::string payment = Bill({700});
    const std::string before = Footprint(payment);
    auto got =
        service_->ApplyDiscountToPayment(payment, c.reason, false, std::nullopt, actor_, c.amount);
    // A refusal must carry both texts and leave the snapshot as it was. The accepted 700.005 is
    // half a centime above the share, yet the share ends at exactly 0 and not below it.
    if (c.message) {
      EXPECT_FALSE(got.success);
      EXPECT_EQ(got.message, c.message);
      EXPECT_EQ(got.error, c.error);
      EXPECT_EQ(Footprint(payment), before);
    } else {
      EXPECT_TRUE(got.success) << got.message << got.error;
      EXPECT_EQ(got.message, "Discount applied");
      EXPECT_TRUE(got.data.applied);
      ASSERT_TRUE(got.data.payment);
      EXPECT_EQ(got.data.payment->patient_share_amount, c.share);
      // A share brought down to zero with nothing collected still reads as pending, not paid.
      EXPECT_EQ(got.data.payment->status, "pending");
    }
  }
}

TEST_F(PaymentAdjustTest, ASecondDiscountReplacesTheFirst) {
  const std::string payment = Bill({1000});
  ASSERT_TRUE(
      service_->ApplyDiscountToPayment(payment, "  fidelity  ", false, std::nullopt, actor_, 200)
          .success);
  // Moves the clock between the two discounts so the stored time can be traced to the second one.
  clock_->Set(clock_->Now() + std::chrono::minutes(5));
  auto got = service_->ApplyDiscountToPayment(payment, "staff", false, std::nullopt, actor_, 50);
  ASSERT_TRUE(got.success) << got.message << got.error;
  models::Payment p = Row(payment);
  EXPECT_EQ(p.DiscountAmount, 50);
  // The new discount is taken from the full 1000, giving 950. Stacking it on the first would give
  // 1000 - 200 - 50 = 750.
  EXPECT_EQ(p.PatientShareAmount, 950);
  EXPECT_EQ(p.DiscountReason, "staff");
  EXPECT_EQ(p.DiscountedByEmployeeUuid, actor_);
  EXPECT_EQ(p.DiscountedAt, "2026-03-05T09:05:00.000Z");

  auto revisions = Revisions(payment);
  // Each discount saves the bill as it was beforehand, with a share of 1000 and then 800. The list
  // comes newest first, so index 0 holds the 800.
  ASSERT_EQ(revisions.size(), 2u);
  EXPECT_EQ(revisions[0].Reason, "discount_changed");
  EXPECT_EQ(revisions[0].PatientShareAmount, 800) << "the bill as it stood before";
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_logs WHERE operation_type = 'update' "
                  "AND details = 'fidelity'"),
            1)
      << "the trimmed reason is the entry's details";
}

// ---- the refund a lower share demands ----

TEST_F(PaymentAdjustTest, ALowerShareThanCollectedNeedsAConfirmedRefund) {
  // Each row starts from a bill of 1000 paid in full, so lowering the share means money is owed
  // back. An empty error together with applied being false is the question put to the user, not a
  // failure. The refund column is the amount asked for in that case, and the amount recorded once
  // applied.
  struct Case {
    const char* name;
    bool convention;  // else a discount
    double discount;
    bool confirm;
    std::optional<std::string> method;
    bool applied;
    const char* message;
    const char* error;
    double refund;  // the refund required, or recorded when applied
    double share;
  } cases[] = {
      {"half a centime below what was paid needs none", false, 0.005, false, std::nullopt, true,
       "Discount applied", "", 0, 999.99},
      {"unconfirmed: the amount is given and nothing is written", false, 100, false, "cash", false,
       "Applying this discount requires a refund", "", 100, 1000},
      {"confirmed without a method", false, 100, true, std::nullopt, false,
       "Select how the refund will be given back", "missing refund method", 0, 1000},
      {"confirmed with an empty method", false, 100, true, "", false,
       "Select how the refund will be given back", "missing refund method", 0, 1000},
      {"confirmed in cash", false, 100, true, "cash", true, "Discount applied", "", 100, 900},
      {"a convention unconfirmed", true, 0, false, std::nullopt, false,
       "Applying this convention requires a refund", "", 100, 1000},
      {"a convention confirmed", true, 0, true, "card", true, "Convention applied", "", 100, 900},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const std::string payment = Bill({1000}, 1000);
    ASSERT_EQ(Row(payment).Status, "paid");
    // Ten percent of 1000 is 100, so the convention rows owe the same refund as a discount of 100.
    // It is created after billing, so the bill being adjusted was built without it.
    const std::string convention = Convention("entreprise", 10, 1);
    const std::string before = Footprint(payment);

    ApplyAdjustmentResponse data;
    bool success = false;
    std::string message, error;
    if (c.convention) {
      auto got =
          service_->ApplyConventionToPayment(payment, convention, c.confirm, c.method, actor_);
      success = got.success, message = got.message, error = got.error, data = got.data;
    } else {
      auto got = service_->ApplyDiscountToPayment(payment, "fidelity", c.confirm, c.method, actor_,
                                                  c.discount);
      success = got.success, message = got.message, error = got.error, data = got.data;
    }
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(data.applied, c.applied);
    if (!c.applied) {
      EXPECT_EQ(Footprint(payment), before) << "nothing is written";
      EXPECT_FALSE(data.payment);
      // An unconfirmed refund answers with success and the amount, so the caller can ask and
      // repeat the call with confirmation. A missing method is a real failure: success is false,
      // no refund is announced and the amount stays 0.
      EXPECT_EQ(success, c.error[0] == '\0');
      EXPECT_EQ(data.requires_refund, success);
      EXPECT_EQ(data.refund_amount, c.refund);
      continue;
    }
    EXPECT_TRUE(success);
    EXPECT_FALSE(data.requires_refund);
    EXPECT_EQ(data.refund_amount, 0) << "an applied change names no refund";
    models::Payment p = Row(payment);
    EXPECT_EQ(p.PatientShareAmount, c.share);
    EXPECT_EQ(p.Status, "paid");
    // Collected and share fall together: 1000 - 100 = 900 paid against a share of 900, so the
    // status stays paid. In the half-centime case 1000 stays collected against 999.99, and that
    // gap is tolerated without a refund.
    EXPECT_EQ(p.AmountPaid, 1000 - c.refund);
    auto rows = Transactions(payment);
    // The original step is kept and the refund is a second, negative row after it. Its method is
    // the one the caller chose, not one taken from the step.
    ASSERT_EQ(rows.size(), c.refund > 0 ? 2u : 1u);
    if (c.refund > 0) {
      const auto& r = rows[1];
      EXPECT_EQ(r.Amount, -c.refund);
      EXPECT_EQ(r.PaymentMethod, *c.method);
      EXPECT_EQ(r.PaymentDate, "2026-03-05");
      EXPECT_EQ(r.Notes, c.convention ? "Refund following convention adjustment"
                                      : "Refund following discount");
      // The refund gives back part of the total collected, so it isn't linked to a particular step
      // as its reversal.
      EXPECT_FALSE(r.ReversesTransactionUuid);
    }
    // The refund and the adjustment share one payment update entry; the refund doesn't add its
    // own.
    EXPECT_EQ(Updates(), 1);
  }
}

// Pins the field names and the omissions clients see. While a refund is pending the payment is
// left out, and once applied the refund amount is left out instead of being sent as 0.
TEST_F(PaymentAdjustTest, TheAnswersInJson) {
  const std::string payment = Bill({1000}, 1000);
  auto required =
      service_->ApplyDiscountToPayment(payment, "fidelity", false, std::nullopt, actor_, 250);
  EXPECT_EQ(Json(required).dump(),
            R"({"success":true,"message":"Applying this discount requires a refund",)"
            R"("data":{"applied":false,"requiresRefund":true,"refundAmount":250.0}})");
  auto applied = service_->ApplyDiscountToPayment(payment, "fidelity", true, "cash", actor_, 250);
  Json j = Json(applied)["data"];
  EXPECT_FALSE(j.contains("refundAmount"));
  EXPECT_EQ(j["payment"]["patientShareAmount"], 750);
  EXPECT_EQ(j["payment"]["amountPaid"], 750);
}

TEST_F(PaymentAdjustTest, AFailedRebuildLeavesNoRefundRowAndNoDiscount) {
  const std::string payment = Bill({1000}, 1000);
  const std::string convention = Convention("entreprise", 10);
  const std::string before = Footprint(payment);
  // The trigger is created after billing, since billing inserts line items too. From here on, any
  // rebuild of the lines aborts partway through an adjustment.
  ASSERT_TRUE(
      db_->Exec("CREATE TRIGGER no_lines BEFORE INSERT ON payment_line_items "
                "BEGIN SELECT RAISE(ABORT, 'line refused'); END"));

  // The refund is confirmed with a method, so the call gets past its checks and reaches the
  // writes. The unchanged snapshot then proves that the refund row and the new amounts are undone
  // together with the failed lines.
  auto discount = service_->ApplyDiscountToPayment(payment, "fidelity", true, "cash", actor_, 100);
  EXPECT_FALSE(discount.success);
  EXPECT_EQ(discount.message, "Failed to apply the discount");
  EXPECT_NE(discount.error.find("line refused"), std::string::npos) << discount.error;
  auto conv = service_->ApplyConventionToPayment(payment, convention, true, "cash", actor_);
  EXPECT_FALSE(conv.success);
  EXPECT_EQ(conv.message, "Failed to apply the convention");

  EXPECT_EQ(Footprint(payment), before);
  // Checked apart from the snapshot, which doesn't hold the reason.
  EXPECT_FALSE(Row(payment).DiscountReason);
}

// ---- conventions ----

TEST_F(PaymentAdjustTest, AnyLiveConventionCanBeApplied) {
  const std::string payment = Bill({1000});
  // Being inactive doesn't prevent a convention from being applied by hand; being soft-deleted
  // does. The deleted one answers exactly like a uuid that never existed.
  const std::string inactive = Convention("mutuelle", 30, 0);
  const std::string deleted = Convention("cnas", 80);
  ASSERT_TRUE(
      db_->Exec("UPDATE conventions SET deleted_at = '2026-02-01T00:00:00.000Z' "
                "WHERE uuid = '" +
                deleted + "'"));

  for (const std::string& gone : {deleted, std::string("no-such-convention")}) {
    auto got = service_->ApplyConventionToPayment(payment, gone, false, std::nullopt, actor_);
    EXPECT_FALSE(got.success);
    EXPECT_EQ(got.message, "Not found");
    EXPECT_EQ(got.error, "not found");
  }
  EXPECT_EQ(Updates(), 0);

  auto got = service_->ApplyConventionToPayment(payment, inactive, false, std::nullopt, actor_);
  ASSERT_TRUE(got.success) << got.message << got.error;
  EXPECT_EQ(got.message, "Convention applied");
  ASSERT_TRUE(got.data.payment);
  EXPECT_EQ(got.data.payment->convention_uuid, inactive);
  // Thirty percent of 1000 goes to the mutuelle share and 700 stays with the patient. The payer
  // type decides which share column receives the covered part.
  EXPECT_EQ(got.data.payment->mutuelle_share_amount, 300);
  EXPECT_EQ(got.data.payment->patient_share_amount, 700);
  auto revisions = Revisions(payment);
  ASSERT_EQ(revisions.size(), 1u);
  EXPECT_EQ(revisions[0].Reason, "convention_changed");
  EXPECT_EQ(revisions[0].TriggeredByEmployeeUuid, actor_);
  EXPECT_EQ(Updates(), 1);
}

// Changing the convention recomputes the bill but keeps the discount already granted: 1000 at 50
// percent leaves 500, less 100 gives 400.
TEST_F(PaymentAdjustTest, TheStoredDiscountStillComesOffUnderANewConvention) {
  const std::string payment = Bill({1000});
  ASSERT_TRUE(
      service_->ApplyDiscountToPayment(payment, "fidelity", false, std::nullopt, actor_, 100)
          .success);
  auto got = service_->ApplyConventionToPayment(payment, Convention("cnas", 50), false,
                                                std::nullopt, actor_);
  ASSERT_TRUE(got.success) << got.message << got.error;
  EXPECT_EQ(got.data.payment->patient_share_amount, 400);
  EXPECT_EQ(got.data.payment->discount_amount, 100);
}

TEST_F(PaymentAdjustTest, RemovalsWriteOnlyWhenThereIsSomethingToRemove) {
  const std::string payment = Bill({1000});
  const std::string before = Footprint(payment);
  auto convention = service_->RemoveConventionFromPayment(payment, actor_);
  auto discount = service_->RemoveDiscountFromPayment(payment, actor_);
  // Removing something that isn't there succeeds and returns the payment as a plain read would, so
  // callers needn't check beforehand.
  for (const auto* got : {&convention, &discount}) {
    EXPECT_TRUE(got->success);
    EXPECT_EQ(got->message, "Payment retrieved successfully");
    EXPECT_EQ(got->data.uuid, payment);
  }
  EXPECT_EQ(Footprint(payment), before) << "no revision, no audit entry";

  ASSERT_TRUE(
      service_
          ->ApplyConventionToPayment(payment, Convention("cnas", 50), false, std::nullopt, actor_)
          .success);
  ASSERT_TRUE(
      service_->ApplyDiscountToPayment(payment, "fidelity", false, std::nullopt, actor_, 100)
          .success);
  ASSERT_EQ(Row(payment).PatientShareAmount, 400);

  // Each removal undoes its own part. Without the discount the share returns from 400 to 500 under
  // the convention, then to 1000 once the convention goes too. The reason, author and time are
  // cleared along with the amount.
  auto removed = service_->RemoveDiscountFromPayment(payment, actor_);
  ASSERT_TRUE(removed.success);
  EXPECT_EQ(removed.data.patient_share_amount, 500);
  EXPECT_EQ(removed.data.discount_amount, 0);
  EXPECT_FALSE(removed.data.discount_reason);
  EXPECT_FALSE(removed.data.discounted_by_employee_uuid);
  EXPECT_FALSE(removed.data.discounted_at);

  removed = service_->RemoveConventionFromPayment(payment, actor_);
  ASSERT_TRUE(removed.success);
  EXPECT_FALSE(removed.data.convention_uuid);
  EXPECT_EQ(removed.data.patient_share_amount, 1000);
  EXPECT_EQ(removed.data.insurer_share_amount, 0);

  auto revisions = Revisions(payment);
  // Two applications and two removals make four revisions and four audit entries. The two no-op
  // removals at the start added none.
  ASSERT_EQ(revisions.size(), 4u);
  EXPECT_EQ(revisions[0].Reason, "convention_changed");
  EXPECT_EQ(revisions[1].Reason, "discount_changed");
  EXPECT_EQ(Updates(), 4);
}

// The same cancelling call gives both end states: with nothing collected the payment becomes
// cancelled, and with 300 collected it becomes refunded.
TEST_F(PaymentAdjustTest, ATerminalPaymentCanNoLongerBeAdjusted) {
  struct Case {
    const char* name;
    double collected;
    const char* status;
  } cases[] = {{"cancelled", 0, "cancelled"}, {"refunded", 300, "refunded"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const std::string payment = Bill({1000}, c.collected);
    ASSERT_TRUE(
        Must(service_->CancelOrRefundPaymentForAppointment(appointment_, "Patient left", actor_)));
    const std::string convention = Convention("cnas", 50);
    const std::string before = Footprint(payment);
    const std::string message =
        fmt::format("This payment is {} and can no longer be changed", c.status);

    std::vector<std::pair<std::string, std::string>> answers;
    // The arguments are otherwise valid, with confirmation and a method given, so the payment's
    // status is what refuses them. The removals are refused too, although there is nothing to
    // remove: the status check comes before that shortcut.
    auto a = service_->ApplyConventionToPayment(payment, convention, true, "cash", actor_);
    answers.emplace_back(a.message, a.error);
    auto b = service_->RemoveConventionFromPayment(payment, actor_);
    answers.emplace_back(b.message, b.error);
    auto d = service_->ApplyDiscountToPayment(payment, "fidelity", true, "cash", actor_, 100);
    answers.emplace_back(d.message, d.error);
    auto e = service_->RemoveDiscountFromPayment(payment, actor_);
    answers.emplace_back(e.message, e.error);
    for (const auto& [m, err] : answers) {
      EXPECT_EQ(m, message);
      EXPECT_EQ(err, "payment is terminal");
    }
    EXPECT_EQ(Footprint(payment), before);
  }
}

// A uuid without a payment gets the same answer from each operation called here. The discount has
// a reason and a positive amount, so input checks can't be what stops it.
TEST_F(PaymentAdjustTest, AMissingPaymentIsNotFound) {
  const std::string uuid = helpers::GenerateUUID();
  std::vector<std::pair<std::string, std::string>> answers;
  auto a = service_->ApplyConventionToPayment(uuid, "c", false, std::nullopt, actor_);
  answers.emplace_back(a.message, a.error);
  auto b = service_->RemoveConventionFromPayment(uuid, actor_);
  answers.emplace_back(b.message, b.error);
  auto d = service_->ApplyDiscountToPayment(uuid, "r", false, std::nullopt, actor_, 1);
  answers.emplace_back(d.message, d.error);
  auto e = service_->RemoveDiscountFromPayment(uuid, actor_);
  answers.emplace_back(e.message, e.error);
  auto f = service_->ListEligibleConventionsForPayment(uuid);
  answers.emplace_back(f.message, f.error);
  auto g = service_->UpdateInsurerClaim(uuid, {std::string("R-1"), "submitted"}, actor_);
  answers.emplace_back(g.message, g.error);
  for (const auto& [m, err] : answers) {
    EXPECT_EQ(m, "Not found");
    EXPECT_EQ(err, "not found");
  }
}

// The expected list is the patient's fund convention, then enrolled ones from newest to oldest:
// fund on 5 January, inactive on 4, entreprise on 3. The fund's second enrolment on 2 January
// doesn't list it again. An inactive convention is still offered, while a deleted one, an ended
// enrolment and the second cnas convention are not.
TEST_F(PaymentAdjustTest, EligibleConventionsInOrderAndOnce) {
  ASSERT_TRUE(db_->Exec("UPDATE patients SET insurance_type = 'cnas'"));
  const std::string fund = Convention("cnas", 80, 1, "2025-01-01T00:00:00.000Z");
  Convention("cnas", 70, 1, "2025-06-01T00:00:00.000Z");  // a younger fund convention
  const std::string inactive = Convention("mutuelle", 20, 0);
  const std::string entreprise = Convention("entreprise", 50);
  const std::string deleted = Convention("mutuelle", 10);
  ASSERT_TRUE(
      db_->Exec("UPDATE conventions SET deleted_at = '2026-02-01T00:00:00.000Z' "
                "WHERE uuid = '" +
                deleted + "'"));
  Enrol(fund, "2026-01-05T00:00:00.000Z");
  Enrol(inactive, "2026-01-04T00:00:00.000Z");
  Enrol(Convention("custom", 5), "2026-01-06T00:00:00.000Z", 0);  // enrolment ended
  Enrol(deleted, "2026-01-07T00:00:00.000Z");
  Enrol(entreprise, "2026-01-03T00:00:00.000Z");
  Enrol(fund, "2026-01-02T00:00:00.000Z");
  const std::string payment = Bill({1000});

  auto got = service_->ListEligibleConventionsForPayment(payment);
  ASSERT_TRUE(got.success) << got.error;
  EXPECT_EQ(got.message, "Eligible conventions retrieved successfully");
  std::vector<std::string> uuids;
  for (const auto& c : got.data) uuids.push_back(c.uuid);
  EXPECT_EQ(uuids, (std::vector<std::string>{fund, inactive, entreprise}));
  EXPECT_EQ(Json(got.data[0]).dump(),
            fmt::format(R"({{"uuid":"{}","name":"Convention {}","payerType":"cnas"}})", fund,
                        fund.substr(0, 8)));

  // Nothing to offer is an empty list, not null.
  ASSERT_TRUE(
      db_->Exec("UPDATE patients SET insurance_type = NULL; "
                "DELETE FROM patient_convention_enrollments"));
  // Both sources are now empty, the insurance type and the enrolments, so nothing can be offered.
  auto none = service_->ListEligibleConventionsForPayment(payment);
  EXPECT_TRUE(none.success);
  EXPECT_NE(Json(none).dump().find(R"("data":[])"), std::string::npos) << Json(none).dump();
}

TEST_F(PaymentAdjustTest, TheClaimIsUpdatedInEveryStatus) {
  // Collecting 300 before dropping makes the payment refunded rather than soft-deleted. In that
  // state the discount and convention calls are refused, but the claim must stay editable.
  const std::string payment = Bill({1000}, 300);
  ASSERT_TRUE(Must(service_->DropOrRefundPaymentForAppointment(appointment_, actor_)));
  ASSERT_EQ(Row(payment).Status, "refunded");

  // The rows run in sequence on one payment without a reset. The last passes no reference, which
  // must overwrite the stored one with null rather than keep it.
  struct Case {
    std::optional<std::string> reference;
    const char* status;
  } cases[] = {{"CL-2026-17", "submitted"}, {std::string(), "rejected"}, {std::nullopt, "paid"}};
  for (const auto& c : cases) {
    auto got = service_->UpdateInsurerClaim(payment, {c.reference, c.status}, actor_);
    ASSERT_TRUE(got.success) << got.message << got.error;
    models::Payment p = Row(payment);
    EXPECT_EQ(p.InsurerClaimReference, c.reference);
    EXPECT_EQ(p.InsurerClaimStatus, c.status);
    EXPECT_EQ(p.Status, "refunded");
    EXPECT_EQ(p.TotalAmount, 1000);
  }
  EXPECT_EQ(Updates(), 1 + 3) << "the refund, then each claim change";
}

// ---- reopening a missed visit ----

class PaymentReopenTest : public PaymentAdjustTest {
 public:
  // The reopening on the transaction of the appointment's move, committed.
  std::optional<models::Payment> Reopen() {
    // An immediate transaction takes the write lock at the start. The queries object is built on
    // it, so what the service reads and writes through it belongs to this transaction and becomes
    // visible outside at the commit.
    auto tx = db_->pool().BeginImmediate();
    EXPECT_TRUE(tx) << tx.error().message;
    if (!tx) return std::nullopt;
    models::Queries q(*tx);
    auto got = service_->ReopenPaymentForAppointment(q, appointment_, actor_);
    EXPECT_TRUE(got) << got.error().message;
    EXPECT_TRUE(tx->Commit());
    // An empty result means there was nothing to reopen, which isn't an error. Service errors have
    // already failed the test above, so callers can read empty as a refusal to reopen.
    return got ? *got : std::nullopt;
  }
};

TEST_F(PaymentReopenTest, ADroppedPaymentIsRevivedAndBillsTheVisit) {
  const std::string payment = Bill({500});
  const models::Payment first = Row(payment);
  // Nothing was collected, so the payment is soft-deleted instead of refunded. Its row stays in
  // the table and can be revived.
  auto dropped = Must(service_->DropOrRefundPaymentForAppointment(appointment_, actor_));
  ASSERT_TRUE(dropped && dropped->DeletedAt);

  // Back to the visit, with another line and seen by another practitioner.
  AddLine("Radio", 800);
  const std::string other = Must(db_->InsertPractitioner("Dr Saadi"));
  ASSERT_TRUE(db_->Exec("UPDATE appointments SET practitioner_uuid = '" + other + "'"));

  auto reopened = Reopen();
  ASSERT_TRUE(reopened);
  // The same row comes back with its uuid and number, but its content follows the visit as it is
  // now: the new practitioner and both lines, 500 + 800 = 1300.
  EXPECT_EQ(reopened->Uuid, first.Uuid);
  EXPECT_EQ(reopened->PaymentNumber, first.PaymentNumber);
  EXPECT_FALSE(reopened->DeletedAt);
  EXPECT_EQ(reopened->Status, "pending");
  EXPECT_EQ(reopened->PractitionerUuid, other);
  EXPECT_EQ(reopened->PatientUuid, patient_);
  EXPECT_EQ(reopened->SubtotalAmount, 1300);
  EXPECT_EQ(reopened->PatientShareAmount, 1300);
  EXPECT_GE(reopened->UpdatedAt, dropped->UpdatedAt);
  auto q = Q();
  EXPECT_EQ(Must(q.ListPaymentLineItems(payment)).size(), 2u);
  auto revisions = Revisions(payment);
  // Dropping wrote no revision; the single one comes from the rebuild during reopening.
  ASSERT_EQ(revisions.size(), 1u);
  EXPECT_EQ(revisions[0].Reason, "visit_services_changed");

  // The visit's payment is that one again: no second payment, and no unique-column failure.
  auto ensured =
      service_->EnsurePaymentForAppointment(appointment_, patient_, other, std::nullopt, actor_);
  ASSERT_TRUE(ensured) << ensured.error().message;
  EXPECT_EQ(ensured->Uuid, payment);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM payments"), 1);
}

// With 300 collected, the missed visit left a step of +300 and a reversal of -300. Reopening keeps
// both, so the amount paid is 0 and the full 1000 is due again.
TEST_F(PaymentReopenTest, ARefundedNoShowIsReopenedWithItsHistory) {
  const std::string payment = Bill({1000}, 300);
  ASSERT_TRUE(Must(service_->DropOrRefundPaymentForAppointment(appointment_, actor_)));
  ASSERT_EQ(Row(payment).Status, "refunded");
  ASSERT_EQ(Transactions(payment).size(), 2u);

  auto reopened = Reopen();
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->Uuid, payment);
  EXPECT_EQ(reopened->Status, "pending");
  EXPECT_FALSE(reopened->CancelledAt);
  EXPECT_FALSE(reopened->CancelReason);
  EXPECT_EQ(reopened->AmountPaid, 0);
  EXPECT_EQ(reopened->PatientShareAmount, 1000);
  auto rows = Transactions(payment);
  ASSERT_EQ(rows.size(), 2u) << "the step and its reversal stay";
  EXPECT_EQ(rows[0].Amount + rows[1].Amount, 0);
  EXPECT_EQ(Revisions(payment).size(), 1u);

  // Open again: it takes a new step.
  UpsertPaymentTransactionRequest r;
  r.payment_uuid = payment;
  r.amount = 1000;
  EXPECT_TRUE(service_->UpsertPaymentTransaction(r, actor_).success);
  // The sum over the rows is now 300 - 300 + 1000 = 1000, which covers the share.
  EXPECT_EQ(Row(payment).Status, "paid");
}

// Status alone doesn't decide. The refunded row here has the same status as the no-show that does
// reopen, but it was refunded through its appointment's cancellation, and that must stay closed.
TEST_F(PaymentReopenTest, NothingElseIsReopened) {
  struct Case {
    const char* name;
    // Receives the fixture so that each case can prepare its payment after the reset inside the
    // loop.
    std::function<void(PaymentReopenTest&)> arrange;
    const char* status;  // the payment's status after, or nullptr for no payment
  } cases[] = {
      {"no payment", [](PaymentReopenTest&) {}, nullptr},
      {"cancelled with its appointment",
       [](PaymentReopenTest& t) {
         t.Bill({1000});
         EXPECT_TRUE(t.Must(t.service_->CancelOrRefundPaymentForAppointment(
             t.appointment_, "Cancelled", t.actor_)));
       },
       "cancelled"},
      {"refunded with its cancelled appointment",
       [](PaymentReopenTest& t) {
         t.Bill({1000}, 300);
         EXPECT_TRUE(t.Must(t.service_->CancelOrRefundPaymentForAppointment(
             t.appointment_, "Cancelled", t.actor_)));
       },
       "refunded"},
      {"a live open payment", [](PaymentReopenTest& t) { t.Bill({1000}, 300); }, "partial"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    c.arrange(*this);
    // Counted after the arrangement, so any difference comes from the reopening attempt itself.
    const std::int64_t revisions = Count("SELECT COUNT(*) FROM payment_revisions");
    EXPECT_FALSE(Reopen());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM payment_revisions"), revisions);
    if (c.status) {
      auto q = Q();
      EXPECT_EQ(Must(q.GetPaymentByAppointmentIncludingDeleted(appointment_)).Status, c.status);
    }
  }
}

// ---- two adjustments at once, on the file database ----

TEST_F(PaymentAdjustTest, TwoConfirmedDiscountsAtOnceRefundOnce) {
  // Repeats the race on a fresh database each round, since one run might happen to go one after
  // the other.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    TearDown();
    SetUp();
    const std::string payment = Bill({1000}, 1000);
    std::vector<std::thread> threads;
    std::vector<std::string> answers(2);
    for (std::size_t i = 0; i < answers.size(); ++i) {
      // The index is captured by value because the loop changes it. Each thread writes its own
      // slot of a vector sized beforehand, so no lock is needed, and the answers are read after
      // both have joined.
      threads.emplace_back([&, i] {
        auto got = service_->ApplyDiscountToPayment(payment, "fidelity", true, "cash", actor_, 100);
        answers[i] = got.message + got.error;
      });
    }
    for (auto& t : threads) t.join();
    for (const auto& a : answers) EXPECT_EQ(a, "Discount applied");
    // Whichever call runs second finds 900 already collected. Its discount replaces the first one,
    // so the share is still 900 and no money is owed. Had both worked from the original 1000, two
    // refunds would leave 800 paid.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM payment_transactions WHERE amount < 0"), 1);
    models::Payment p = Row(payment);
    EXPECT_EQ(p.AmountPaid, 900);
    EXPECT_EQ(p.PatientShareAmount, 900);
    EXPECT_EQ(p.Status, "paid");
  }
}

}  // namespace
}  // namespace norvessa::routes::payments
