// Payment steps, refunds and the settlements of cancelled and missed visits.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/base/log.h"
#include "core/base/money.h"
#include "core/base/testing/scoped_tz.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"
#include "core/helpers/ids.h"
#include "core/helpers/timestamps.h"
#include "routes/payments/services.h"
#include "routes/payments/test_fixture.h"

namespace norvessa::routes::payments {
namespace {

// Runs the payment service's step, refund and settlement operations on a database and checks both
// the answers and the rows left behind. A test builds a Bill, acts on it through the service, then
// reads the payment, its net total and its row counts straight from the tables. Amounts go in as
// decimal currency, while Collected returns centimes, so 200 reads as 20000. The last tests run
// calls from several threads at once and accept whichever order the database gives them.
class PaymentStepsTest : public testing::PaymentServiceFixture {
 public:
  // A visit's payment whose patient owes `share`, with `steps` already collected.
  struct Bill {
    std::string appointment;
    std::string payment;
    // Uuids in the order the amounts were given, so steps[0] is the first amount.
    std::vector<std::string> steps;
  };
  // Steps are saved through the service after the share is set, so the usual limits apply to them.
  // A refused one would leave an empty uuid in the list without failing here; the amounts given
  // must fit the share.
  Bill MakeBill(double share, std::vector<double> steps = {}) {
    Bill b;
    b.appointment = Must(db_->InsertAppointment(patient_, practitioner_));
    b.payment = Must(service_->EnsurePaymentForAppointment(b.appointment, patient_, practitioner_,
                                                           std::nullopt, actor_))
                    .Uuid;
    // The share is written straight to the table so that a test can pick any figure, zero
    // included. The status is not recomputed until a step is saved.
    EXPECT_TRUE(models::Exec(db_->pool(),
                             "UPDATE payments SET patient_share_amount = ? WHERE uuid = ?", share,
                             b.payment));
    for (double amount : steps) b.steps.push_back(Step(b.payment, amount).data.uuid);
    return b;
  }
  // Sends an amount and, for an edit, a uuid. Method, date and notes stay unset, so a new step
  // takes the defaults and an edit keeps what is stored.
  Envelope<PaymentTransaction> Step(const std::string& payment, double amount,
                                    std::optional<std::string> uuid = {}) {
    UpsertPaymentTransactionRequest r;
    r.uuid = std::move(uuid);
    r.payment_uuid = payment;
    r.amount = amount;
    return service_->UpsertPaymentTransaction(r, actor_);
  }
  // A refund row as a convention or discount change writes it: negative, reversing nothing.
  std::string RefundRow(const std::string& payment, double amount) {
    std::string uuid = helpers::GenerateUUID();
    auto q = Q();
    // The last value, the uuid of the step being reversed, is left empty. That is what lets the
    // service treat this row as a step that can itself be refunded.
    Must(q.CreateTransactionReversal(
        {uuid, payment, amount, "cash", "2026-03-05", std::string("Refund"), std::nullopt}));
    // The insert goes around the service, so the status must be brought up to date by hand: 1000
    // paid less 200 has to read partial before the test goes on.
    EXPECT_TRUE(service_->RecomputePaymentStatus(payment));
    return uuid;
  }
  models::Payment PaymentRow(const std::string& uuid) {
    return Must(models::QueryOne<models::Payment>(db_->pool(),
                                                  std::string(models::kGetPaymentByUUID), uuid));
  }
  // The net total in centimes, with negative rows taken off.
  std::int64_t Collected(const std::string& payment) {
    auto q = Q();
    return Must(q.SumPaymentTransactions(payment));
  }
  // Counts soft-deleted rows as well, so an unchanged figure shows that nothing was inserted.
  std::int64_t Rows(const std::string& payment) {
    return Must(models::QueryOne<std::int64_t>(
        db_->pool(), "SELECT COUNT(*) FROM payment_transactions WHERE payment_uuid = ?", payment));
  }
  // Leaves out deleted reversals. More than one for the same step would mean its money was given
  // back twice.
  std::int64_t LiveReversalsOf(const std::string& step) {
    return Must(models::QueryOne<std::int64_t>(
        db_->pool(),
        "SELECT COUNT(*) FROM payment_transactions WHERE reverses_transaction_uuid = ? "
        "AND deleted_at IS NULL",
        step));
  }
};

// Each case gets its own bill, so no case depends on an earlier one. The limit is tried on both
// sides: with 600 of 1000 collected, 400.01 passes and 400.02 does not, for new steps and edits
// alike.
TEST_F(PaymentStepsTest, StepsAreHeldToTheShareToTheCentime) {
  struct Case {
    const char* name;
    double share;
    std::vector<double> before;
    int edit;  // index of the step edited, or -1 for a new step
    double amount;
    const char* message;  // nullptr: accepted
    const char* error;
    // The status expected after the attempt, whether it was accepted or refused.
    const char* status;
  } cases[] = {
      {"one centime over is allowed", 1000, {600}, -1, 400.01, nullptr, nullptr, "paid"},
      {"two centimes over",
       1000,
       {600},
       -1,
       400.02,
       "This payment would exceed the remaining balance -- 400.00 left to collect",
       "payment exceeds remaining balance",
       "partial"},
      {"an edit counts the other steps", 1000, {300, 600}, 0, 400, nullptr, nullptr, "paid"},
      {"an edit over the share",
       1000,
       {300, 600},
       0,
       500,
       "This payment would exceed the remaining balance -- 400.00 left to collect",
       "payment exceeds remaining balance",
       "partial"},
      {"zero",
       1000,
       {},
       -1,
       0,
       "The amount must be greater than zero",
       "invalid amount",
       "pending"},
      {"negative",
       1000,
       {},
       -1,
       -50,
       "The amount must be greater than zero",
       "invalid amount",
       "pending"},
      {"less than a centime",
       1000,
       {},
       -1,
       0.004,
       "The amount must be greater than zero",
       "invalid amount",
       "pending"},
      {"a share of 0 takes any amount and never reads paid",
       0,
       {},
       -1,
       5000,
       nullptr,
       nullptr,
       "partial"},
      {"a paid payment takes no new step",
       1000,
       {1000},
       -1,
       10,
       "This payment is paid and can no longer take a new payment step",
       "payment is not open",
       "paid"},
      {"nor an edit",
       1000,
       {1000},
       0,
       900,
       "This payment is paid and can no longer take a new payment step",
       "payment is not open",
       "paid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bill b = MakeBill(c.share, c.before);
    const std::int64_t rows = Rows(b.payment);
    std::optional<std::string> uuid;
    if (c.edit >= 0) uuid = b.steps[c.edit];
    auto got = Step(b.payment, c.amount, uuid);
    if (c.message == nullptr) {
      EXPECT_TRUE(got.success) << got.message << ": " << got.error;
      EXPECT_EQ(got.message, "Payment saved successfully");
      // An exact comparison: 400.01 has to survive the trip through 40001 centimes unchanged.
      EXPECT_EQ(got.data.amount, c.amount);
    } else {
      EXPECT_FALSE(got.success);
      EXPECT_EQ(got.message, c.message);
      EXPECT_EQ(got.error, c.error);
      EXPECT_EQ(Rows(b.payment), rows);
    }
    // This also covers refused edits, which the row count can't show. Had the edit from 1000 to
    // 900 been saved, the payment would read partial instead of paid.
    EXPECT_EQ(PaymentRow(b.payment).Status, c.status);
  }
}

// Takes one step through creation, a full edit, an edit of the amount alone and a cleared note, to
// show where each field's value comes from.
TEST_F(PaymentStepsTest, ANewStepTakesDefaultsAndAnEditKeepsWhatItDoesNotName) {
  Bill b = MakeBill(1000);
  auto made = Step(b.payment, 100);
  ASSERT_TRUE(made.success);
  EXPECT_EQ(made.data.payment_method, "cash");
  // The default date comes from the service's clock, which the fixture holds at 5 March 2026, not
  // from the machine's date.
  EXPECT_EQ(made.data.payment_date, "2026-03-05");
  EXPECT_FALSE(made.data.notes);
  EXPECT_FALSE(made.data.refunded);

  // Gives every field a value unlike its default. If the next edit fell back to defaults instead
  // of stored values, the method would return to cash and the date to 5 March.
  UpsertPaymentTransactionRequest full{made.data.uuid,
                                       b.payment,
                                       150,
                                       std::string("card"),
                                       std::string("2026-03-04"),
                                       std::string("first visit")};
  ASSERT_TRUE(service_->UpsertPaymentTransaction(full, actor_).success);
  auto kept = Step(b.payment, 200, made.data.uuid);
  ASSERT_TRUE(kept.success);
  EXPECT_EQ(kept.data.uuid, made.data.uuid);
  EXPECT_EQ(kept.data.payment_method, "card");
  EXPECT_EQ(kept.data.payment_date, "2026-03-04");
  EXPECT_EQ(kept.data.notes, "first visit");
  // An edit replaces the amount: the total is 200, not 100 + 150 + 200.
  EXPECT_EQ(Collected(b.payment), 20000);
  // The edit's audit entry names only what changed.
  EXPECT_EQ(Must(models::QueryOne<std::int64_t>(
                db_->pool(),
                "SELECT COUNT(*) FROM audit_logs WHERE operation_type = 'update' "
                "AND entity_uuid = ? AND details = ?",
                b.payment, std::string("amount: 150.00 \u2192 200.00"))),
            1);

  // An empty note is a note.
  UpsertPaymentTransactionRequest cleared{made.data.uuid, b.payment,    200,
                                          std::nullopt,   std::nullopt, std::string()};
  // The empty string must come back as an empty string. Treating it as omitted would bring back
  // the earlier note.
  EXPECT_EQ(service_->UpsertPaymentTransaction(cleared, actor_).data.notes, "");
}

// Three ways for the payment and the step not to match, each answered with the same not-found
// reply, so the caller can't tell them apart.
TEST_F(PaymentStepsTest, AnEditNamesALiveStepOfThatPayment) {
  Bill b = MakeBill(1000, {100});
  Bill other = MakeBill(1000, {100});
  struct Case {
    const char* name;
    std::string payment;
    std::string uuid;
  } cases[] = {
      {"unknown uuid", b.payment, helpers::GenerateUUID()},
      {"a step of another payment", b.payment, other.steps[0]},
      {"an unknown payment", helpers::GenerateUUID(), b.steps[0]},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = Step(c.payment, 50, c.uuid);
    EXPECT_FALSE(got.success);
    EXPECT_EQ(got.message, "Not found");
    EXPECT_EQ(got.error, "not found");
  }
  // One row means that the unknown uuid did not slip through the upsert as a new step.
  EXPECT_EQ(Rows(b.payment), 1);
  // The other payment's step still holds 100 and was not changed to 50.
  EXPECT_EQ(Collected(other.payment), 10000);
}

// Follows a card step of 700 through its refund, the calls refused afterwards, and the deletion of
// the pair.
TEST_F(PaymentStepsTest, ARefundIsTheReversalRowOfTheStep) {
  // Pins the time zone while the test compares calendar days, so the result doesn't depend on
  // where it runs.
  norvessa::testing::ScopedTz tz("UTC");
  Bill b = MakeBill(1000);
  UpsertPaymentTransactionRequest card{
      std::nullopt, b.payment, 700, std::string("card"), std::string("2026-03-01"), std::nullopt};
  auto step = service_->UpsertPaymentTransaction(card, actor_);
  ASSERT_TRUE(step.success);

  auto refund = service_->RefundPaymentTransaction(step.data.uuid, actor_);
  ASSERT_TRUE(refund.success) << refund.error;
  EXPECT_EQ(refund.message, "Payment step refunded successfully");
  EXPECT_EQ(refund.data.amount, -700);
  EXPECT_EQ(refund.data.payment_method, "card");
  // The step was dated 1 March; its reversal carries the day of the refund.
  EXPECT_EQ(refund.data.payment_date, "2026-03-05");
  EXPECT_EQ(refund.data.notes, "Reversal of payment step " + step.data.uuid);
  EXPECT_EQ(refund.data.reverses_transaction_uuid, step.data.uuid);
  // 700 - 700 leaves nothing collected, so the payment goes back to pending and stays open. The
  // refusals below therefore come from the rows themselves and not from a closed payment.
  EXPECT_EQ(PaymentRow(b.payment).Status, "pending");
  auto q = Q();
  // The flag appears on reading the step again, although the step's own row was not changed by the
  // refund.
  EXPECT_TRUE(Must(findTransactionByUUID(q, step.data.uuid)).refunded);

  // The calls run in order while the array is being filled; the loop after it just compares the
  // stored answers.
  struct Refusal {
    const char* name;
    Envelope<PaymentTransaction> got;
    const char* message;
    const char* error;
  } refusals[] = {
      {"twice", service_->RefundPaymentTransaction(step.data.uuid, actor_),
       "This payment step has already been refunded", "transaction already reversed"},
      {"the reversal row", service_->RefundPaymentTransaction(refund.data.uuid, actor_),
       "A refund entry can't be refunded again", "transaction is a reversal"},
      {"editing a refunded step", Step(b.payment, 100, step.data.uuid),
       "This payment step has already been refunded", "transaction already reversed"},
      {"editing the reversal row", Step(b.payment, 100, refund.data.uuid),
       "A refund entry can't be edited directly", "transaction is a reversal"},
      {"deleting the reversal row", service_->DeletePaymentTransaction(refund.data.uuid, actor_),
       "A refund entry can't be removed directly", "transaction is a reversal"},
      {"an unknown row", service_->RefundPaymentTransaction(helpers::GenerateUUID(), actor_),
       "Not found", "not found"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    EXPECT_FALSE(r.got.success);
    EXPECT_EQ(r.got.message, r.message);
    EXPECT_EQ(r.got.error, r.error);
  }
  // The step and its single reversal: none of the refused calls added a row.
  EXPECT_EQ(Rows(b.payment), 2);
  EXPECT_EQ(LiveReversalsOf(step.data.uuid), 1);

  // Deleting the refunded step takes its reversal with it: the total does not move.
  auto deleted = service_->DeletePaymentTransaction(step.data.uuid, actor_);
  ASSERT_TRUE(deleted.success) << deleted.error;
  EXPECT_EQ(deleted.message, "Payment step deleted successfully");
  // The returned record describes the step as it stood before deletion, so it still reads as
  // refunded.
  EXPECT_TRUE(deleted.data.refunded);
  EXPECT_EQ(Collected(b.payment), 0);
  // Both rows stay in the table and are marked inactive, the reversal along with its step.
  EXPECT_EQ(Must(models::QueryOne<std::int64_t>(
                db_->pool(), "SELECT COUNT(*) FROM payment_transactions WHERE is_active = 0")),
            2);
}

// A refund row that reverses nothing can be undone like a step: 1000 - 200 reads partial, and
// reversing the -200 adds 200, which brings the total back to 1000 and the status to paid.
TEST_F(PaymentStepsTest, ARefundRowIsReversedByAPositiveRow) {
  Bill b = MakeBill(1000, {1000});
  std::string refund_row = RefundRow(b.payment, -200);
  ASSERT_EQ(PaymentRow(b.payment).Status, "partial");
  auto reversal = service_->RefundPaymentTransaction(refund_row, actor_);
  ASSERT_TRUE(reversal.success) << reversal.error;
  EXPECT_EQ(reversal.data.amount, 200);
  EXPECT_EQ(Collected(b.payment), 100000);
  EXPECT_EQ(PaymentRow(b.payment).Status, "paid");
}

TEST_F(PaymentStepsTest, NoChangeGivesBackMoreThanWasCollected) {
  // 1000 collected, then 100 handed back by a discount: 900 is all the clinic holds.
  Bill b = MakeBill(1000, {1000});
  RefundRow(b.payment, -100);
  ASSERT_EQ(PaymentRow(b.payment).Status, "partial");
  const std::string step = b.steps[0];
  // Refunding or deleting the step would leave 900 - 1000 = -100. Lowering it to 50 would leave 50
  // - 100 = -50. The edit to 100 at the end lands exactly on zero, which is allowed.
  struct Case {
    const char* name;
    Envelope<PaymentTransaction> got;
  } cases[] = {
      {"refunding the step", service_->RefundPaymentTransaction(step, actor_)},
      {"deleting the step", service_->DeletePaymentTransaction(step, actor_)},
      {"lowering the step below the refund", Step(b.payment, 50, step)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.got.success);
    EXPECT_EQ(c.got.message, "This change would give back more than was collected");
    EXPECT_EQ(c.got.error, "refund exceeds collected total");
  }
  // Checked after the three attempts together: the total, the rows and the status are what they
  // were before them.
  EXPECT_EQ(Collected(b.payment), 90000);
  EXPECT_EQ(Rows(b.payment), 2);
  EXPECT_EQ(PaymentRow(b.payment).Status, "partial");
  // Lowering it to what stays above nothing is fine.
  EXPECT_TRUE(Step(b.payment, 100, step).success);
}

// Paid closes a payment to new steps and edits but not to giving money back. Refunding 400 leaves
// 600 and partial; deleting the 600 leaves the refunded pair, which adds up to zero, and pending.
TEST_F(PaymentStepsTest, APaidPaymentStillRefundsAndDeletes) {
  Bill b = MakeBill(1000, {400, 600});
  ASSERT_EQ(PaymentRow(b.payment).Status, "paid");
  EXPECT_TRUE(service_->RefundPaymentTransaction(b.steps[0], actor_).success);
  EXPECT_EQ(PaymentRow(b.payment).Status, "partial");
  EXPECT_TRUE(service_->DeletePaymentTransaction(b.steps[1], actor_).success);
  EXPECT_EQ(PaymentRow(b.payment).Status, "pending");
  EXPECT_EQ(PaymentRow(b.payment).AmountPaid, 0);
}

// Tries both sides of the one-centime threshold, then several steps at once. With 0.01 collected
// the payment is cancelled and shows nothing paid, although that step is not reversed.
TEST_F(PaymentStepsTest, ACancelledVisitSettlesItsPayment) {
  struct Case {
    const char* name;
    std::vector<double> steps;
    const char* status;
    // How many reversal rows the payment should have once it is settled: one for each step when
    // refunded, none when cancelled.
    std::int64_t reversals;
  } cases[] = {
      {"nothing collected", {}, "cancelled", 0},
      {"one centime counts as nothing", {0.01}, "cancelled", 0},
      {"two centimes are refunded", {0.02}, "refunded", 1},
      {"every step in force is reversed", {300, 200}, "refunded", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bill b = MakeBill(1000, c.steps);
    auto got = service_->CancelOrRefundPaymentForAppointment(b.appointment, "Appointment cancelled",
                                                             actor_);
    ASSERT_TRUE(got) << got.error().message;
    // The result and the optional inside it are checked apart: the first says that the call
    // worked, the second that a payment was settled.
    ASSERT_TRUE(*got);
    EXPECT_EQ((*got)->Status, c.status);
    EXPECT_EQ((*got)->AmountPaid, 0);
    EXPECT_EQ((*got)->CancelReason, "Appointment cancelled");
    EXPECT_TRUE((*got)->CancelledAt);
    EXPECT_EQ(Must(models::QueryOne<std::int64_t>(
                  db_->pool(),
                  "SELECT COUNT(*) FROM payment_transactions WHERE payment_uuid = ? "
                  "AND reverses_transaction_uuid IS NOT NULL",
                  b.payment)),
              c.reversals);

    // A second cancellation changes nothing.
    const std::int64_t rows = Rows(b.payment);
    // A different reason is passed on purpose, so that an overwrite would show in the stored one.
    auto again = service_->CancelOrRefundPaymentForAppointment(b.appointment, "again", actor_);
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);
    EXPECT_EQ(Rows(b.payment), rows);
    EXPECT_EQ(PaymentRow(b.payment).CancelReason, "Appointment cancelled");
  }
  // A visit without a payment is a successful call with nothing to settle, not an error.
  auto none = service_->CancelOrRefundPaymentForAppointment(helpers::GenerateUUID(), "x", actor_);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

// The same operation ends in two ways: with nothing collected the payment is soft-deleted, and
// with 300 collected it is kept, marked refunded and brought back to a zero total.
TEST_F(PaymentStepsTest, AMissedVisitDropsOrRefundsItsPayment) {
  Bill unpaid = MakeBill(1000);
  auto dropped = service_->DropOrRefundPaymentForAppointment(unpaid.appointment, actor_);
  // Stops the test if the call failed or returned no payment, since the lines below dereference
  // both.
  ASSERT_TRUE(dropped && *dropped);
  EXPECT_TRUE((*dropped)->DeletedAt);
  EXPECT_EQ((*dropped)->Uuid, unpaid.payment);

  Bill paid = MakeBill(1000, {300});
  auto refunded = service_->DropOrRefundPaymentForAppointment(paid.appointment, actor_);
  ASSERT_TRUE(refunded && *refunded);
  EXPECT_FALSE((*refunded)->DeletedAt);
  EXPECT_EQ((*refunded)->Status, "refunded");
  EXPECT_EQ((*refunded)->CancelReason, "Marked no-show after payment collected");
  EXPECT_EQ(Collected(paid.payment), 0);

  auto none = service_->DropOrRefundPaymentForAppointment(helpers::GenerateUUID(), actor_);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

// ---- at the same moment, on the file database ----

template <class F>
void Together(int n, F f) {
  // Calls f once per thread with the thread's index and waits for them all. The threads share f
  // and whatever it captures by reference, so counters must be atomic; joining before the return
  // keeps those references valid.
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i) threads.emplace_back([&, i] { f(i); });
  for (auto& t : threads) t.join();
}

// Either step fits alone, but 600 + 600 = 1200 is over the share. Whichever thread comes second
// must see the first one's 600 and be refused; if both read a total of zero, both would be saved.
TEST_F(PaymentStepsTest, TwoStepsThatTogetherExceedTheShare) {
  Bill b = MakeBill(1000);
  std::atomic<int> saved{0};
  Together(2, [&](int) {
    if (Step(b.payment, 600).success) ++saved;
  });
  EXPECT_EQ(saved.load(), 1);
  EXPECT_EQ(Collected(b.payment), 60000);
}

// Four threads compete for the same step. The first writes the reversal and the others must find
// it; a second one would take the total to -500.
TEST_F(PaymentStepsTest, TwoRefundsOfOneStepWriteOneReversal) {
  Bill b = MakeBill(1000, {500});
  std::atomic<int> refunded{0};
  Together(4, [&](int) {
    if (service_->RefundPaymentTransaction(b.steps[0], actor_).success) ++refunded;
  });
  EXPECT_EQ(refunded.load(), 1);
  EXPECT_EQ(LiveReversalsOf(b.steps[0]), 1);
  EXPECT_EQ(Collected(b.payment), 0);
}

// Both orders are valid. If the refund goes first, the cancellation finds nothing collected and
// ends as cancelled. If the cancellation goes first, it reverses the step and ends as refunded,
// and the refund is then turned away.
TEST_F(PaymentStepsTest, ACancellationRacingARefundReversesTheStepOnce) {
  Bill b = MakeBill(1000, {500});
  Together(2, [&](int i) {
    if (i == 0) {
      (void)service_->RefundPaymentTransaction(b.steps[0], actor_);
    } else {
      (void)service_->CancelOrRefundPaymentForAppointment(b.appointment, "Appointment cancelled",
                                                          actor_);
    }
  });
  // These two hold whichever call won; the status alone depends on the order.
  EXPECT_EQ(LiveReversalsOf(b.steps[0]), 1);
  EXPECT_EQ(Collected(b.payment), 0);
  const std::string status = PaymentRow(b.payment).Status;
  EXPECT_TRUE(status == "cancelled" || status == "refunded") << status;
}

}  // namespace
}  // namespace norvessa::routes::payments
