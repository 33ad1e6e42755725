// The billing kinds and notifications on one station: their records in both snapshot forms,
// what their decoders refuse, what their apply statements write and refuse, and what a
// pulled page does with their conflicts, flags and notices already held.

#include <gtest/gtest.h>

#include "core/base/log.h"
#include "core/database/models/sync_conflict_flags.h"
#include "core/database/testing/fixture.h"
#include "modules/sync/conflicts.h"
#include "modules/sync/kinds/notifications.h"
#include "modules/sync/kinds/payment_line_items.h"
#include "modules/sync/kinds/payment_revisions.h"
#include "modules/sync/kinds/payment_transactions.h"
#include "modules/sync/kinds/payments.h"
#include "modules/sync/wire/batch.h"

namespace norvessa::sync {
namespace {

// The reference time for most records here. Later edits are stamped 11:00 or 12:00 on the same
// day, and losing steps are stamped a day earlier, so the order of two copies can be read straight
// from their literals.
constexpr std::string_view kBilledAt = "2026-01-02T10:00:00.000Z";
constexpr std::string_view kEpoch = "1970-01-01T00:00:00.000Z";

// Mixes the three states an optional column can have: ConventionUuid holds a value, Notes holds an
// empty text, and fields such as CancelReason are left unset. The two share amounts add up to the
// total, 500.5 + 1999.5 = 2500.
models::Payment StoredPayment() {
  models::Payment p;
  p.ID = 4;
  p.Uuid = "pay-1";
  p.PaymentNumber = "2026-0007";
  p.AppointmentUuid = "appt-1";
  p.PatientUuid = "pat-1";
  p.PractitionerUuid = "dr-1";
  p.ConventionUuid = "conv-1";
  p.SubtotalAmount = 2500;
  p.TotalAmount = 2500;
  p.PatientShareAmount = 500.5;
  p.InsurerShareAmount = 1999.5;
  p.AmountPaid = 0.1;
  p.Status = "partial";
  p.InsurerClaimStatus = "not_submitted";
  p.Notes = "";
  p.DiscountAmount = 0;
  // Raised on purpose: the local form must show it as 1, while the wire form must have no key for
  // it.
  p.HasUnresolvedConflict = 1;
  p.CreatedAt = "2026-01-01T08:00:00.000Z";
  p.UpdatedAt = "2026-01-02T08:00:00.000Z";
  return p;
}

// Both expectations compare the dumped text, so they pin key order and number format as well as
// values. A whole amount prints as 2500.0, and 0.1 prints without extra digits.
TEST(BillingSnapshots, APaymentInBothForms) {
  const models::Payment p = StoredPayment();
  // The local form keeps every column, wrapping an optional one as a String and Valid pair. That
  // keeps empty and NULL apart: Notes gives an empty String with Valid true, CancelReason an empty
  // String with Valid false. On the wire the same difference is an empty "notes" against no
  // "cancelReason" key.
  EXPECT_EQ(
      LocalRecordJson(p).dump(),
      R"({"ID":4,"Uuid":"pay-1","PaymentNumber":"2026-0007","AppointmentUuid":"appt-1",)"
      R"("PatientUuid":"pat-1","PractitionerUuid":"dr-1",)"
      R"("ConsultationUuid":{"String":"","Valid":false},)"
      R"("ConventionUuid":{"String":"conv-1","Valid":true},"SubtotalAmount":2500.0,)"
      R"("SurchargeAmount":0.0,"TotalAmount":2500.0,"PatientShareAmount":500.5,)"
      R"("InsurerShareAmount":1999.5,"MutuelleShareAmount":0.0,"AmountPaid":0.1,)"
      R"("Status":"partial","InsurerClaimReference":{"String":"","Valid":false},)"
      R"("InsurerClaimStatus":"not_submitted","Notes":{"String":"","Valid":true},)"
      R"("CancelledAt":{"String":"","Valid":false},"CancelReason":{"String":"","Valid":false},)"
      R"("DiscountAmount":0.0,"DiscountReason":{"String":"","Valid":false},)"
      R"("DiscountedByEmployeeUuid":{"String":"","Valid":false},)"
      R"("DiscountedAt":{"String":"","Valid":false},"HasUnresolvedConflict":1,)"
      R"("CreatedAt":"2026-01-01T08:00:00.000Z","UpdatedAt":"2026-01-02T08:00:00.000Z",)"
      R"("DeletedAt":{"String":"","Valid":false}})");
  // The wire form: `issuedAt` is the creation time, the flag stays home, NULL left out.
  EXPECT_EQ(jsonrec::ToJson(paymentToRow(p)).dump(),
            R"({"id":"pay-1","paymentNumber":"2026-0007","appointmentId":"appt-1",)"
            R"("patientId":"pat-1","practitionerId":"dr-1","conventionId":"conv-1",)"
            R"("subtotalAmount":2500.0,"surchargeAmount":0.0,"totalAmount":2500.0,)"
            R"("patientShareAmount":500.5,"insurerShareAmount":1999.5,)"
            R"("mutuelleShareAmount":0.0,"amountPaid":0.1,"status":"partial",)"
            R"("insurerClaimStatus":"not_submitted","issuedAt":"2026-01-01T08:00:00.000Z",)"
            R"("notes":"","discountAmount":0.0,"createdAt":"2026-01-01T08:00:00.000Z",)"
            R"("updatedAt":"2026-01-02T08:00:00.000Z"})");
}

// Covers what the payment above does not: a negative amount, a link to another transaction, and a
// deletedAt that is set.
TEST(BillingSnapshots, ATransactionInBothForms) {
  models::PaymentTransaction t;
  t.ID = 9;
  t.Uuid = "tx-2";
  t.PaymentUuid = "pay-1";
  // A reversal is a row of its own with a negative amount that points at the step it undoes; the
  // sign must survive both forms.
  t.Amount = -500.25;
  t.PaymentMethod = "cash";
  t.PaymentDate = "2026-01-02";
  t.ReversesTransactionUuid = "tx-1";
  t.IsActive = 0;
  t.CreatedAt = t.UpdatedAt = std::string(kBilledAt);
  t.DeletedAt = std::string(kBilledAt);
  EXPECT_EQ(LocalRecordJson(t).dump(),
            R"({"ID":9,"Uuid":"tx-2","PaymentUuid":"pay-1","Amount":-500.25,)"
            R"("PaymentMethod":"cash","PaymentDate":"2026-01-02",)"
            R"("Notes":{"String":"","Valid":false},)"
            R"("ReversesTransactionUuid":{"String":"tx-1","Valid":true},"IsActive":0,)"
            R"("CreatedAt":"2026-01-02T10:00:00.000Z","UpdatedAt":"2026-01-02T10:00:00.000Z",)"
            R"("DeletedAt":{"String":"2026-01-02T10:00:00.000Z","Valid":true}})");
  // A soft-deleted reversal travels with both set and as inactive.
  EXPECT_EQ(jsonrec::ToJson(paymentTransactionToRow(t)).dump(),
            R"({"id":"tx-2","paymentId":"pay-1","amount":-500.25,"paymentMethod":"cash",)"
            R"("paymentDate":"2026-01-02","reversesTransactionId":"tx-1","isActive":false,)"
            R"("createdAt":"2026-01-02T10:00:00.000Z","updatedAt":"2026-01-02T10:00:00.000Z",)"
            R"("deletedAt":"2026-01-02T10:00:00.000Z"})");
}

// Only fields with a meaning for the check are filled. Unset amounts still travel as 0.0, while
// unset optional fields have no key at all.
TEST(BillingWire, RevisionsLineItemsAndNotificationsTravelAsStored) {
  models::PaymentRevision v;
  v.Uuid = "rev-1";
  v.PaymentUuid = "pay-1";
  v.Reason = "services_changed";
  // This text holds JSON, so its quotes come out escaped in the wire record. Embedding it as an
  // array would let key order or number format change on the way, and the stored text would no
  // longer match byte for byte.
  v.LineItemsSnapshot = R"([{"label":"Consultation","lineTotal":1500}])";
  v.TotalAmount = 1500;
  v.CreatedAt = std::string(kBilledAt);
  // The snapshot is the stored text as a string, never embedded.
  EXPECT_EQ(jsonrec::ToJson(paymentRevisionToRow(v)).dump(),
            R"({"id":"rev-1","paymentId":"pay-1","reason":"services_changed",)"
            R"("lineItemsSnapshot":"[{\"label\":\"Consultation\",\"lineTotal\":1500}]",)"
            R"("subtotalAmount":0.0,"surchargeAmount":0.0,"totalAmount":1500.0,)"
            R"("patientShareAmount":0.0,"insurerShareAmount":0.0,"mutuelleShareAmount":0.0,)"
            R"("createdAt":"2026-01-02T10:00:00.000Z"})");

  // Quantity is an integer and prints as 2, while the amounts are floating point: 2 times 1200.5
  // gives a line total printed as 2401.0.
  models::PaymentLineItem l;
  l.Uuid = "line-1";
  l.PaymentUuid = "pay-1";
  l.VisitServiceUuid = "vs-1";
  l.Label = "ECG";
  l.Category = "exam";
  l.UnitPrice = 1200.5;
  l.Quantity = 2;
  l.LineTotal = 2401;
  l.CoveredBy = "insurer";
  l.CreatedAt = l.UpdatedAt = std::string(kBilledAt);
  EXPECT_EQ(jsonrec::ToJson(paymentLineItemToRow(l)).dump(),
            R"({"id":"line-1","paymentId":"pay-1","visitServiceId":"vs-1","label":"ECG",)"
            R"("category":"exam","unitPrice":1200.5,"quantity":2,"lineTotal":2401.0,)"
            R"("coveredBy":"insurer","createdAt":"2026-01-02T10:00:00.000Z",)"
            R"("updatedAt":"2026-01-02T10:00:00.000Z"})");

  // IsRead is a stored integer and becomes a JSON bool, so 1 goes out as true. The dedupe key
  // travels too, since the receiving station needs it to recognise a notice it already raised
  // itself.
  models::Notification n;
  n.Uuid = "n-1";
  n.Type = "missed_appointment";
  n.Severity = "warning";
  n.PatientUuid = "pat-1";
  n.EntityType = "appointment";
  n.EntityUuid = "appt-1";
  n.DedupeKey = "missed:appt-1";
  n.IsRead = 1;
  n.CreatedAt = n.UpdatedAt = std::string(kBilledAt);
  EXPECT_EQ(jsonrec::ToJson(notificationToRow(n)).dump(),
            R"({"id":"n-1","type":"missed_appointment","severity":"warning",)"
            R"("patientId":"pat-1","entityType":"appointment","entityId":"appt-1",)"
            R"("dedupeKey":"missed:appt-1","isRead":true,)"
            R"("createdAt":"2026-01-02T10:00:00.000Z","updatedAt":"2026-01-02T10:00:00.000Z"})");
}

// An amount that is not a number fails its record's decoding: the service refuses such a
// pushed record, and a station refuses a whole answer that carries one.
TEST(BillingWire, AnAmountThatIsNotANumberRefusesTheRecordAndTheAnswer) {
  struct Case {
    std::string push_key, record, refusal;  // empty refusal: accepted
  };
  // Revisions are never updated, so their records are given createdAt as the time, while the other
  // kinds here are given updatedAt. Each accepted or refused record therefore carries its kind's
  // time, and a refusal can only come from the field under test.
  const std::string at = R"("updatedAt":"2026-01-02T10:00:00.000Z")";
  const std::string created = R"("createdAt":"2026-01-02T10:00:00.000Z")";
  // A whole number such as 0 is accepted for an amount, and null is accepted like a missing key.
  // Numeric text is refused even when it would parse, 1.5 is refused for the integer quantity, and
  // 1 is refused for a bool. The refusal names the JSON type found, the field and the type wanted.
  for (const auto& c : std::vector<Case>{
           {"invoices", R"({"id":"p","totalAmount":2500.5,"amountPaid":0,)" + at + "}", ""},
           {"invoices", R"({"id":"p","totalAmount":"2500.50",)" + at + "}",
            R"(json: cannot decode string into field "totalAmount" of type number)"},
           {"invoices", R"({"id":"p","discountAmount":null,)" + at + "}", ""},
           {"paymentRevisions", R"({"id":"r","subtotalAmount":[1],)" + created + "}",
            R"(json: cannot decode array into field "subtotalAmount" of type number)"},
           {"paymentTransactions", R"({"id":"t","amount":"500",)" + at + "}",
            R"(json: cannot decode string into field "amount" of type number)"},
           {"paymentLineItems", R"({"id":"l","quantity":1.5,)" + at + "}",
            R"(json: cannot decode number into field "quantity" of type integer)"},
           {"paymentLineItems", R"({"id":"l","unitPrice":true,)" + at + "}",
            R"(json: cannot decode bool into field "unitPrice" of type number)"},
           {"notifications", R"({"id":"n","isRead":1,)" + at + "}",
            R"(json: cannot decode number into field "isRead" of type bool)"},
       }) {
    SCOPED_TRACE(c.record);
    // Each push_key in the table must name a known kind, because the pointer is dereferenced at
    // once.
    const auto& kind = *wire::KindOfPushKey(c.push_key);
    const Json record = Json::parse(c.record);
    // First direction: the check a pushed record goes through on its own, where the exact refusal
    // text matters. An accepted record is compared as an empty string.
    auto pushed = wire::CheckPushedRecord(kind, record);
    EXPECT_EQ(pushed ? "" : pushed.error().reason, c.refusal);

    // Second direction: the same record inside a pull answer. The request asks for the same kind,
    // so the answer matches what was asked and the record's own content decides the outcome.
    wire::BatchSyncRequest request;
    request.pull[wire::IndexOf(kind)] = wire::PullCursorRequest{std::string(kEpoch), 200};
    wire::BatchSyncResponse answer;
    answer.pull[wire::IndexOf(kind)] = wire::PullKindResponse{{record}, "2026-01-02T10:00:01Z"};
    auto checked = wire::CheckBatchAnswer(request, answer);
    // Only acceptance is compared here; the message is printed to explain a mismatch.
    EXPECT_EQ(checked.has_value(), c.refusal.empty()) << (checked ? "" : checked.error().message);
  }
}

// Each test gets a fresh database with one practitioner, one patient and two appointments, the
// rows that payments refer to. Records are then applied either directly, to see the result of a
// single write, or through Pull, to see what a whole page logs, holds and records as conflicts.
class BillingKindsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Log lines are dropped while the database is created. The earlier sink is put back before the
    // first assertion, since a failed ASSERT returns at once and would otherwise leave logging
    // silenced for later tests.
    auto prev = log::SetSink([](std::string_view) {});
    auto db = database::testing::TestDatabase::Create();
    log::SetSink(prev);
    ASSERT_TRUE(db) << db.error().message;
    db_ = std::move(*db);
    q_.emplace(db_->pool());
    auto dr = db_->InsertPractitioner();
    auto pat = db_->InsertPatient();
    ASSERT_TRUE(dr && pat);
    dr_ = *dr;
    pat_ = *pat;
    // Two visits are needed because a visit can have only one payment: tests with two payments
    // bill one to each.
    for (const char* appt : {"appt-1", "appt-2"}) {
      ASSERT_TRUE(db_->Exec(
          fmt::format("INSERT INTO appointments (uuid, patient_uuid, practitioner_uuid) VALUES "
                      "('{}', '{}', '{}')",
                      appt, pat_, dr_)));
    }
  }

  // Turns a one-value query into text that can be compared. NULL becomes "NULL" and a failed query
  // becomes "error: " with its message, so a broken query shows up in the failed expectation
  // instead of stopping the test.
  std::string Value(std::string_view sql) {
    auto v = models::QueryOne<std::optional<std::string>>(db_->pool(), sql);
    if (!v) return "error: " + v.error().message;
    return v->value_or("NULL");
  }

  // Builds a valid pending payment without any cancellation, deletion or note. The patient and
  // practitioner are the fixture's rows, so a refusal comes from what the caller passes: the
  // number, the visit or the uuid.
  wire::PaymentRow Payment(std::string id, std::string number, std::string appointment,
                           std::string updated_at) {
    wire::PaymentRow p;
    p.id = std::move(id);
    p.paymentNumber = std::move(number);
    p.appointmentId = std::move(appointment);
    p.patientId = pat_;
    p.practitionerId = dr_;
    p.totalAmount = 1500;
    p.status = "pending";
    p.insurerClaimStatus = "not_submitted";
    p.issuedAt = "2099-01-01T00:00:00.000Z";  // read and dropped
    p.createdAt = "2026-01-01T08:00:00.000Z";
    p.updatedAt = std::move(updated_at);
    return p;
  }
  // The payment uuid is not checked here, which lets tests name a payment that does not exist.
  wire::PaymentTransactionRow Transaction(std::string id, std::string payment,
                                          std::string updated_at) {
    wire::PaymentTransactionRow t;
    t.id = std::move(id);
    t.paymentId = std::move(payment);
    t.amount = 500;
    t.paymentMethod = "cash";
    t.paymentDate = "2026-01-02";
    t.isActive = true;
    t.createdAt = "2026-01-02T08:00:00.000Z";
    t.updatedAt = std::move(updated_at);
    return t;
  }
  // An ASSERT in a helper returns from the helper only, so the calling test goes on after a
  // failure; the ASSERT still keeps an error result from being dereferenced.
  void Written(const Result<Applied>& applied) {
    ASSERT_TRUE(applied) << applied.error().message;
    EXPECT_EQ(*applied, Applied::kWritten);
  }
  // The log lines of one pulled page of kind K.
  template <class K>
  std::vector<std::string> Pull(std::vector<Json> rows) {
    // The sink writes into this local vector by reference, so it must be replaced before the
    // function returns.
    std::vector<std::string> lines;
    auto prev = log::SetSink([&](std::string_view line) { lines.emplace_back(line); });
    FakeClock clock;
    KindCall call{*q_, clock};
    auto applied = Family<K>::ApplyPull(
        call, wire::PullKindResponse{std::move(rows), "2026-01-03T00:00:00.000Z"});
    // Restored before the expectation, so that the lines returned are those of the page and
    // nothing else.
    log::SetSink(prev);
    // The page as a whole must succeed even when one of its rows cannot be stored: such a row
    // shows up as a log line and a hold, not as an error here.
    EXPECT_TRUE(applied) << applied.error().message;
    return lines;
  }

  // Declared before q_, which works on its pool: members are destroyed in reverse order, so the
  // queries go first and the database last.
  std::unique_ptr<database::testing::TestDatabase> db_;
  std::optional<models::Queries> q_;
  std::string dr_, pat_;
};

// A cancellation, a soft deletion and their undoing travel like any column, and a write
// leaves a raised flag raised; a new payment starts unflagged.
TEST_F(BillingKindsTest, APaymentsCancellationAndItsUndoingAreWrittenLikeAnyColumn) {
  Written(applySyncedPaymentRow(*q_, Payment("pay-1", "N-1", "appt-1", std::string(kBilledAt)), false));
  // The creation time is the record's own, not the moment of the write.
  EXPECT_EQ(Value("SELECT has_unresolved_conflict || ' ' || created_at FROM payments"),
            "0 2026-01-01T08:00:00.000Z");
  // Raised by hand after the first write, so that the two later writes can show that they leave it
  // at 1.
  ASSERT_TRUE(models::SetPaymentConflictFlag(db_->pool(), "pay-1"));

  // One hour newer than the stored 10:00, so it is written although adopt is false.
  wire::PaymentRow cancelled = Payment("pay-1", "N-1", "appt-1", "2026-01-02T11:00:00.000Z");
  cancelled.status = "cancelled";
  cancelled.cancelledAt = "2026-01-02T11:00:00.000Z";
  cancelled.cancelReason = "no_show";
  cancelled.deletedAt = "2026-01-02T11:00:00.000Z";
  Written(applySyncedPaymentRow(*q_, cancelled, false));
  // In SQLite, joining text with NULL gives NULL, so each optional column is replaced by a dash to
  // keep the rest of the row readable.
  const std::string row =
      "SELECT status || ' ' || IFNULL(cancelled_at, '-') || ' ' || IFNULL(cancel_reason, '-') || "
      "' ' || IFNULL(deleted_at, '-') || ' ' || has_unresolved_conflict FROM payments";
  EXPECT_EQ(Value(row), "cancelled 2026-01-02T11:00:00.000Z no_show 2026-01-02T11:00:00.000Z 1");

  // The helper sets no cancellation or deletion fields, so this newer copy must clear all three
  // columns back to NULL and not keep the old values.
  Written(applySyncedPaymentRow(*q_, Payment("pay-1", "N-1", "appt-1", "2026-01-02T12:00:00.000Z"),
                                false));
  EXPECT_EQ(Value(row), "pending - - - 1");
  // One row, still with id 1, shows that the three writes updated the row in place; deleting and
  // inserting again could have given it another id.
  EXPECT_EQ(Value("SELECT COUNT(*) || ' ' || MIN(id) FROM payments"), "1 1");
}

// Two stations billing one visit, or drawing one number: the pulled payment is refused with
// the store's uniqueness error (so it is held, not counted as kept), and the payment that
// holds the value here is untouched.
TEST_F(BillingKindsTest, APaymentClashingOnANumberOrAVisitIsTheStoresUniquenessError) {
  Written(
      applySyncedPaymentRow(*q_, Payment("pay-here", "N-1", "appt-1", std::string(kBilledAt)), false));
  struct Case {
    std::string number, appointment, reason;
  };
  // Each case clashes on exactly one column: the first reuses number N-1 for the free visit, the
  // second bills visit appt-1 again under a free number. The uuid is new in both, so neither can
  // pass as an update of the stored payment.
  for (const auto& c : std::vector<Case>{
           {"N-1", "appt-2", "UNIQUE constraint failed: payments.payment_number"},
           {"N-2", "appt-1", "UNIQUE constraint failed: payments.appointment_uuid"},
       }) {
    SCOPED_TRACE(c.reason);
    // Given a newer time and adopt set to true, the record could not lose on its time, so the
    // uniqueness rule is the sole reason left for the refusal.
    auto refused = applySyncedPaymentRow(
        *q_, Payment("pay-there", c.number, c.appointment, "2026-01-02T11:00:00.000Z"), true);
    ASSERT_FALSE(refused);
    // "No rows" is how a statement reports that the local copy is kept. A clash must not look like
    // that, or the record would be dropped as a lost conflict instead of being held for a later
    // try.
    EXPECT_FALSE(IsNoRows(refused.error()));
    EXPECT_NE(refused.error().message.find(c.reason), std::string::npos) << refused.error().message;
    EXPECT_EQ(Value("SELECT group_concat(uuid || ' ' || payment_number || ' ' || appointment_uuid "
                    "|| ' ' || updated_at) FROM payments"),
              "pay-here N-1 appt-1 2026-01-02T10:00:00.000Z");
  }
}

// A revision present stays as it is whatever a copy holds; a pulled copy of it logs nothing.
TEST_F(BillingKindsTest, ARevisionIsWrittenOnceAndNeverChanged) {
  // The payment comes first because a revision refers to it.
  Written(applySyncedPaymentRow(*q_, Payment("pay-1", "N-1", "appt-1", std::string(kBilledAt)), false));
  wire::PaymentRevisionRow v;
  v.id = "rev-1";
  v.paymentId = "pay-1";
  v.reason = "created";
  v.lineItemsSnapshot = R"([{"label":"Consultation"}])";
  v.totalAmount = 1500;
  v.createdAt = "2026-01-02T10:00:00.000Z";
  Written(applySyncedPaymentRevisionRow(*q_, v));

  // Same uuid, but with another reason, total and a later creation time. For the updatable kinds a
  // later time wins; here it must make no difference.
  wire::PaymentRevisionRow other = v;
  other.reason = "services_changed";
  other.totalAmount = 99;
  other.createdAt = "2026-01-02T12:00:00.000Z";
  // A revision already present is a normal outcome, not an error: the call succeeds and reports
  // kNotWritten. It takes no adopt argument, as there is no case in which a copy replaces the
  // stored one.
  auto again = applySyncedPaymentRevisionRow(*q_, other);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(*again, Applied::kNotWritten);
  // The same copy in a pulled page must be just as quiet; the counts below confirm that it leaves
  // neither a conflict nor a hold.
  EXPECT_TRUE(Pull<kinds::PaymentRevisions>({jsonrec::ToJson(other)}).empty());
  EXPECT_EQ(Value("SELECT reason || ' ' || total_amount || ' ' || line_items_snapshot || ' ' || "
                  "created_at FROM payment_revisions"),
            R"(created 1500.0 [{"label":"Consultation"}] 2026-01-02T10:00:00.000Z)");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM sync_conflicts"), "0");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM sync_pull_holds"), "0");
}

// A step or a line for a payment this station lacks is the store's error: it waits in a hold.
TEST_F(BillingKindsTest, AStepOrALineWithoutItsPaymentIsRefused) {
  // The error must not be "no rows", since that would count the step as older than a local copy
  // when there is none.
  auto step = applySyncedPaymentTransactionRow(
      *q_, Transaction("tx-1", "pay-none", std::string(kBilledAt)), false);
  ASSERT_FALSE(step);
  EXPECT_FALSE(IsNoRows(step.error()));
  wire::PaymentLineItemRow l;
  l.id = "line-1";
  l.paymentId = "pay-none";
  l.label = "Consultation";
  l.category = "consultation";
  l.coveredBy = "patient";
  l.createdAt = l.updatedAt = std::string(kBilledAt);
  auto line = applySyncedPaymentLineItemRow(*q_, l, false);
  ASSERT_FALSE(line);
  EXPECT_FALSE(IsNoRows(line.error()));

  // One log line for the one refused row. The hold keeps the record under the table's name and its
  // own uuid, so it can be tried again once the payment has arrived.
  EXPECT_EQ(Pull<kinds::PaymentTransactions>(
                {jsonrec::ToJson(Transaction("tx-1", "pay-none", std::string(kBilledAt)))})
                .size(),
            1u);
  EXPECT_EQ(Value("SELECT entity_type || ' ' || entity_id FROM sync_pull_holds"),
            "payment_transactions tx-1");
}

// A pulled step that loses flags the payment its copy names, never the step; with no such
// payment here nothing is flagged and nothing is logged, and the conflict is still kept.
TEST_F(BillingKindsTest, ALosingStepFlagsThePaymentItsCopyNames) {
  // Two payments and two steps, with both steps stored under pay-1. The pulled copies then name
  // other payments, which is what tells the copy's payment apart from the stored step's payment.
  Written(applySyncedPaymentRow(*q_, Payment("pay-1", "N-1", "appt-1", std::string(kBilledAt)), false));
  Written(applySyncedPaymentRow(*q_, Payment("pay-2", "N-2", "appt-2", std::string(kBilledAt)), false));
  Written(
      applySyncedPaymentTransactionRow(*q_, Transaction("tx-1", "pay-1", std::string(kBilledAt)), false));
  Written(
      applySyncedPaymentTransactionRow(*q_, Transaction("tx-2", "pay-1", std::string(kBilledAt)), false));
  // Both copies are a day older than the stored steps, so both lose. One names a payment that
  // exists here, the other one that does not.
  wire::PaymentTransactionRow to_other = Transaction("tx-1", "pay-2", "2026-01-01T10:00:00.000Z");
  wire::PaymentTransactionRow to_none = Transaction("tx-2", "pay-none", "2026-01-01T10:00:00.000Z");
  EXPECT_TRUE(
      Pull<kinds::PaymentTransactions>({jsonrec::ToJson(to_other), jsonrec::ToJson(to_none)})
          .empty());
  // Only pay-2 is flagged, the payment named by the losing copy of tx-1; pay-1, which the stored
  // step belongs to, stays at 0.
  EXPECT_EQ(Value("SELECT group_concat(uuid || ':' || has_unresolved_conflict) FROM payments"),
            "pay-1:0,pay-2:1");
  // The two sides are read with different keys because they are kept in different forms: the
  // station's row in the local form with PaymentUuid, the pulled record in the wire form with
  // paymentId.
  EXPECT_EQ(Value("SELECT group_concat(entity_type || ' ' || entity_uuid || ' ' || kept_source || "
                  "' ' || json_extract(kept_data, '$.PaymentUuid') || ' ' || "
                  "json_extract(discarded_data, '$.paymentId')) FROM sync_conflicts"),
            "payment_transactions tx-1 local pay-1 pay-2,"
            "payment_transactions tx-2 local pay-1 pay-none");
}

// The same notice raised here under another uuid: the pulled copy is not written, and
// nothing is logged, held or recorded as a conflict; a held copy goes once the notice is here.
TEST_F(BillingKindsTest, ANoticeHeldUnderAnotherUuidIsTheSameNotice) {
  // Id, dedupe key and patient vary, the rest is fixed. Two notices with the same key are the same
  // notice whatever their ids.
  auto n = [&](std::string id, std::string key, std::string patient) {
    wire::NotificationRow r;
    r.id = std::move(id);
    r.type = "missed_appointment";
    r.severity = "warning";
    r.patientId = std::move(patient);
    r.dedupeKey = std::move(key);
    r.createdAt = r.updatedAt = std::string(kBilledAt);
    return r;
  };
  Written(applySyncedNotificationRow(*q_, n("n-here", "missed:appt-1", pat_), false));
  // Its own newer copy is an ordinary update.
  wire::NotificationRow read = n("n-here", "missed:appt-1", pat_);
  read.isRead = true;
  read.updatedAt = "2026-01-02T11:00:00.000Z";
  // The page holds a duplicate of n-here under another id, a newer copy of n-here, and a notice
  // for an unknown patient. Only the last one fails, so exactly one line is logged.
  EXPECT_TRUE(Pull<kinds::Notifications>(
                  {jsonrec::ToJson(n("n-there", "missed:appt-1", pat_)), jsonrec::ToJson(read),
                   jsonrec::ToJson(n("n-orphan", "missed:appt-2", "pat-none"))})
                  .size() == 1);  // the orphan's own failure
  // The single row keeps its own uuid and has taken is_read from its newer copy, so the duplicate
  // before it did not disturb the update.
  EXPECT_EQ(Value("SELECT group_concat(uuid || ' ' || is_read) FROM notifications"), "n-here 1");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM sync_conflicts"), "0");
  EXPECT_EQ(Value("SELECT group_concat(entity_id) FROM sync_pull_holds"), "n-orphan");
  // The cursor moves to the time given by the page although one row failed. This loses nothing,
  // because the failed record now waits in a hold.
  EXPECT_EQ(Value("SELECT last_pulled_at FROM sync_state WHERE entity_type = 'notifications'"),
            "2026-01-03T00:00:00.000Z");

  // The orphan's notice raised here meanwhile: its hold is settled without a write.
  Written(applySyncedNotificationRow(*q_, n("n-mine", "missed:appt-2", pat_), false));
  // Holds are tried again even when the page brings no rows. The notice n-mine now has the key
  // missed:appt-2, so the held n-orphan counts as already here and its hold is removed, although
  // its patient is still unknown.
  EXPECT_TRUE(Pull<kinds::Notifications>({}).empty());
  EXPECT_EQ(Value("SELECT COUNT(*) FROM sync_pull_holds"), "0");
  EXPECT_EQ(Value("SELECT group_concat(uuid) FROM notifications"), "n-here,n-mine");
}

// A conflict the store refuses to log is logged with the kind's own text; a line item's says
// "invoice line item".
TEST_F(BillingKindsTest, AConflictThatCannotBeLoggedIsLoggedWithTheKindsText) {
  // One stored row of each kind, the payment first because the step and the line refer to it.
  Written(applySyncedPaymentRow(*q_, Payment("pay-1", "N-1", "appt-1", std::string(kBilledAt)), false));
  Written(
      applySyncedPaymentTransactionRow(*q_, Transaction("tx-1", "pay-1", std::string(kBilledAt)), false));
  wire::PaymentLineItemRow l;
  l.id = "line-1";
  l.paymentId = "pay-1";
  l.label = "Consultation";
  l.category = "consultation";
  l.coveredBy = "patient";
  l.createdAt = l.updatedAt = std::string(kBilledAt);
  Written(applySyncedPaymentLineItemRow(*q_, l, false));
  wire::NotificationRow n;
  n.id = "n-1";
  n.type = "follow_up";
  n.severity = "info";
  n.dedupeKey = "follow:1";
  n.createdAt = n.updatedAt = std::string(kBilledAt);
  Written(applySyncedNotificationRow(*q_, n, false));
  // The trigger makes every insert into sync_conflicts fail with a known message, which must then
  // appear at the end of each kind's log text.
  ASSERT_TRUE(
      db_->Exec("CREATE TRIGGER refuse_conflicts BEFORE INSERT ON sync_conflicts "
                "BEGIN SELECT RAISE(ABORT, 'conflict log refused'); END"));

  // Each older copy loses to the station's; the conflict cannot be written.
  wire::PaymentRow p = Payment("pay-1", "N-1", "appt-1", std::string(kBilledAt));
  // Each copy has the same updatedAt as the stored row and differs in a single text field. An
  // equal time does not replace the station's row, so the difference becomes a conflict to record.
  p.notes = "older";
  wire::PaymentTransactionRow t = Transaction("tx-1", "pay-1", std::string(kBilledAt));
  t.notes = "older";
  l.label = "older";
  n.detail = "older";
  struct Case {
    std::vector<std::string> lines;
    std::string text;
  };
  // All four pulls run in the listed order while this vector is being built, before the first
  // assertion in the loop body.
  for (const auto& c : std::vector<Case>{
           {Pull<kinds::Payments>({jsonrec::ToJson(p)}),
            "sync: failed to log payment conflict pay-1: conflict log refused"},
           {Pull<kinds::PaymentTransactions>({jsonrec::ToJson(t)}),
            "sync: failed to log payment transaction conflict tx-1: conflict log refused"},
           {Pull<kinds::PaymentLineItems>({jsonrec::ToJson(l)}),
            "sync: failed to log invoice line item conflict line-1: conflict log refused"},
           {Pull<kinds::Notifications>({jsonrec::ToJson(n)}),
            "sync: failed to log notification conflict n-1: conflict log refused"},
       }) {
    // Must stop the test on a mismatch, since the next line reads the first element.
    ASSERT_EQ(c.lines.size(), 1u) << c.text;
    // Searches for the text instead of comparing the whole line, so anything the logger puts
    // around it does not matter.
    EXPECT_NE(c.lines[0].find(c.text), std::string::npos) << c.lines[0];
  }
  // The payment's flag is raised by both of its kinds all the same.
  EXPECT_EQ(Value("SELECT has_unresolved_conflict FROM payments"), "1");
}

}  // namespace
}  // namespace norvessa::sync
