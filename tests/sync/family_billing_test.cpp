// Payments, payment revisions, payment transactions, payment line items and notifications
// through the sync family against the real cloud service: the family's case table for each,
// and for the two reviewable kinds what a conflict keeps and the payment's flag it raises.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "modules/sync/kinds/notifications.h"
#include "modules/sync/kinds/payment_line_items.h"
#include "modules/sync/kinds/payment_revisions.h"
#include "modules/sync/kinds/payment_transactions.h"
#include "modules/sync/kinds/payments.h"
#include "tests/sync/family_fixture.h"
#include "tests/sync/reviewable_conflicts.h"

namespace norvessa::testing {
namespace {

// The time given to supporting rows, far older than a record stamped near the present.
constexpr std::string_view kOldStamp = "2020-01-01T00:00:00.000Z";

// Reads the number back out of a stored "v<number>": "v12" gives 12. Value's "NULL" and "error:
// ..." texts do not start with "v" and give 0, so variant 0 cannot be told from a missing row.
int VariantIn(EngineStation& s, const std::string& sql) {
  const std::string v = s.Value(sql);
  return v.starts_with("v") ? std::stoi(v.substr(1)) : 0;
}

// The practitioner and the patient every bill names, and the visit `appointment`.
Status Visit(EngineStation& s, const std::string& appointment) {
  // The practitioner and patient go in before the appointment that names them. OR IGNORE lets
  // cases call this repeatedly: a second call with another appointment adds just that appointment
  // and keeps the first patient and practitioner as they are.
  return s.Exec(fmt::format(
      "INSERT OR IGNORE INTO practitioners (uuid, full_name) VALUES ('dr', 'Dr H');"
      "INSERT OR IGNORE INTO patients (uuid, first_name, updated_at) VALUES ('pat', 'Amina', "
      "'{0}');"
      "INSERT OR IGNORE INTO appointments (uuid, patient_uuid, practitioner_uuid, updated_at) "
      "VALUES ('{1}', 'pat', 'dr', '{0}')",
      kOldStamp, appointment));
}

// The payment `pay` of the visit `appt`, which steps, lines and revisions name.
constexpr std::string_view kPayment =
    "INSERT OR IGNORE INTO payments (uuid, payment_number, appointment_uuid, patient_uuid, "
    "practitioner_uuid, total_amount, created_at, updated_at) VALUES ('pay', 'N-pay', 'appt', "
    "'pat', 'dr', 2500, '2020-01-01T00:00:00.000Z', '2020-01-01T00:00:00.000Z')";

Status PaymentParent(EngineStation& s) {
  // The visit has to exist first, because kPayment names 'appt', 'pat' and 'dr'.
  NV_RETURN_IF_ERROR(Visit(s, "appt"));
  return s.Exec(kPayment);
}

// Gives the table name and the flag column as one text, such as "payments:1" for a payment whose
// flag is raised.
std::string PaymentFlag(EngineStation& s, const std::string& payment) {
  return "payments:" +
         s.Value(fmt::format("SELECT has_unresolved_conflict FROM payments WHERE uuid = '{}'",
                             payment));
}

// The variant is the notes; each payment bills its own visit under its own number, and a
// blocked one finds its number held by another payment here.
struct PaymentsCase {
  using Kind = sync::kinds::Payments;
  static constexpr std::string_view kTable = "payments";
  // For id "a" the visit is "appt-a" and, in Put, the number is "N-a", so two payments of one test
  // share neither.
  static Status Parents(EngineStation& s, const std::string& id) { return Visit(s, "appt-" + id); }
  static Status Put(EngineStation& s, const std::string& id, const std::string& time, int variant) {
    // Put makes its own visit, so it also works on a station where Parents was not called for this
    // id.
    NV_RETURN_IF_ERROR(Parents(s, id));
    // Writing the same id again changes only the notes and updated_at. The number, visit, amounts
    // and created_at keep their first values, so the variant is what tells two copies apart.
    return s.Exec(fmt::format(
        "INSERT INTO payments (uuid, payment_number, appointment_uuid, patient_uuid, "
        "practitioner_uuid, total_amount, patient_share_amount, notes, created_at, updated_at) "
        "VALUES ('{0}', 'N-{0}', 'appt-{0}', 'pat', 'dr', 2500, 2500, 'v{1}', '{2}', '{2}') "
        "ON CONFLICT (uuid) DO UPDATE SET notes = excluded.notes, updated_at = excluded.updated_at",
        id, variant, time));
  }
  static int VariantOf(EngineStation& s, const std::string& id) {
    return VariantIn(s, fmt::format("SELECT notes FROM payments WHERE uuid = '{}'", id));
  }
  static Status Block(EngineStation& s, const std::string& id) {
    // The other payment gets a visit of its own, which leaves the payment number as the one value
    // it shares with the blocked payment.
    NV_RETURN_IF_ERROR(Visit(s, "appt-other-" + id));
    // For id "a" this adds payment "other-a" holding number "N-a", the number Put would give "a".
    // It is a plain INSERT, so blocking the same id twice fails on the uuid.
    return s.Exec(
        fmt::format("INSERT INTO payments (uuid, payment_number, appointment_uuid, patient_uuid, "
                    "practitioner_uuid, created_at, updated_at) VALUES ('other-{0}', 'N-{0}', "
                    "'appt-other-{0}', 'pat', 'dr', '{1}', '{1}')",
                    id, kOldStamp));
  }
  // The other payment renumbered, as an edit here would.
  static Status Unblock(EngineStation& s, const std::string& id) {
    // Moves "other-a" from "N-a" to "N-other-a", which frees "N-a". The time goes one second past
    // kOldStamp, so the renumbered row is newer than the one Block wrote.
    return s.Exec(
        fmt::format("UPDATE payments SET payment_number = 'N-other-{0}', updated_at = "
                    "'2020-01-01T00:00:01.000Z' WHERE uuid = 'other-{0}'",
                    id));
  }
  static std::string Flags(EngineStation& s, const std::string& id) { return PaymentFlag(s, id); }
};

// The variant is the reason; a blocked revision's payment is missing here.
struct PaymentRevisionsCase {
  using Kind = sync::kinds::PaymentRevisions;
  static Status Parents(EngineStation& s, const std::string&) { return PaymentParent(s); }
  static Status Put(EngineStation& s, const std::string& id, const std::string& time, int variant) {
    // A revision is written with created_at alone, so that column carries the case's time and
    // moves on a rewrite, unlike in the other cases here. The doubled braces are fmt escapes: the
    // stored snapshot has single ones, as in [{"label":"Consultation","lineTotal":2500}].
    return s.Exec(fmt::format(
        "INSERT INTO payment_revisions (uuid, payment_uuid, reason, line_items_snapshot, "
        "subtotal_amount, surcharge_amount, total_amount, patient_share_amount, "
        "insurer_share_amount, mutuelle_share_amount, created_at) VALUES ('{0}', 'pay', 'v{1}', "
        "'[{{\"label\":\"Consultation\",\"lineTotal\":2500}}]', 2500, 0, 2500, 2500, 0, 0, '{2}') "
        "ON CONFLICT (uuid) DO UPDATE SET reason = excluded.reason, created_at = "
        "excluded.created_at",
        id, variant, time));
  }
  static int VariantOf(EngineStation& s, const std::string& id) {
    return VariantIn(s, fmt::format("SELECT reason FROM payment_revisions WHERE uuid = '{}'", id));
  }
  static Status Block(EngineStation& s, const std::string&) {
    // All revisions of the case name the same payment, so this blocks every id on the station,
    // which is why the id is unused.
    return s.Exec("DELETE FROM payments WHERE uuid = 'pay'");
  }
  // Only the payment was removed, so its visit is still there and kPayment can go back in
  // unchanged.
  static Status Unblock(EngineStation& s, const std::string&) { return s.Exec(kPayment); }
};

// The variant is the notes; a blocked step's payment is missing here. Its conflicts flag that
// payment.
struct PaymentTransactionsCase {
  using Kind = sync::kinds::PaymentTransactions;
  static constexpr std::string_view kTable = "payment_transactions";
  static Status Parents(EngineStation& s, const std::string&) { return PaymentParent(s); }
  static Status Put(EngineStation& s, const std::string& id, const std::string& time, int variant) {
    // payment_date is a fixed plain day; the time under test goes into created_at and updated_at.
    // A rewrite leaves the amount, method and day alone.
    return s.Exec(fmt::format(
        "INSERT INTO payment_transactions (uuid, payment_uuid, amount, payment_method, "
        "payment_date, notes, created_at, updated_at) VALUES ('{0}', 'pay', 1250.5, 'cash', "
        "'2026-01-02', 'v{1}', '{2}', '{2}') ON CONFLICT (uuid) DO UPDATE SET notes = "
        "excluded.notes, updated_at = excluded.updated_at",
        id, variant, time));
  }
  static int VariantOf(EngineStation& s, const std::string& id) {
    return VariantIn(s,
                     fmt::format("SELECT notes FROM payment_transactions WHERE uuid = '{}'", id));
  }
  static Status Block(EngineStation& s, const std::string&) {
    return s.Exec("DELETE FROM payments WHERE uuid = 'pay'");
  }
  static Status Unblock(EngineStation& s, const std::string&) { return s.Exec(kPayment); }
  // The flag sits on the shared payment, not on the transaction, so the answer is the same
  // whichever id is asked about.
  static std::string Flags(EngineStation& s, const std::string&) { return PaymentFlag(s, "pay"); }
};

// The variant is the label; a blocked line's payment is missing here.
struct PaymentLineItemsCase {
  using Kind = sync::kinds::PaymentLineItems;
  static Status Parents(EngineStation& s, const std::string&) { return PaymentParent(s); }
  static Status Put(EngineStation& s, const std::string& id, const std::string& time, int variant) {
    // The figures agree with each other: 2 x 1250.25 = 2500.5. A rewrite touches only the label
    // and updated_at, so they stay in agreement.
    return s.Exec(fmt::format(
        "INSERT INTO payment_line_items (uuid, payment_uuid, label, category, unit_price, "
        "quantity, line_total, created_at, updated_at) VALUES ('{0}', 'pay', 'v{1}', "
        "'consultation', 1250.25, 2, 2500.5, '{2}', '{2}') ON CONFLICT (uuid) DO UPDATE SET "
        "label = excluded.label, updated_at = excluded.updated_at",
        id, variant, time));
  }
  static int VariantOf(EngineStation& s, const std::string& id) {
    return VariantIn(s, fmt::format("SELECT label FROM payment_line_items WHERE uuid = '{}'", id));
  }
  static Status Block(EngineStation& s, const std::string&) {
    return s.Exec("DELETE FROM payments WHERE uuid = 'pay'");
  }
  static Status Unblock(EngineStation& s, const std::string&) { return s.Exec(kPayment); }
};

// The variant is the detail; each notice has its own key; a blocked one's patient is missing.
struct NotificationsCase {
  using Kind = sync::kinds::Notifications;
  static Status Parents(EngineStation& s, const std::string&) { return Visit(s, "appt"); }
  static Status Put(EngineStation& s, const std::string& id, const std::string& time, int variant) {
    // The key follows the id, "key-a" for "a", so two notices in one test do not collide on it,
    // while a rewrite of the same notice keeps its key.
    return s.Exec(fmt::format(
        "INSERT INTO notifications (uuid, type, severity, patient_uuid, detail, dedupe_key, "
        "created_at, updated_at) VALUES ('{0}', 'missed_appointment', 'warning', 'pat', 'v{1}', "
        "'key-{0}', '{2}', '{2}') ON CONFLICT (uuid) DO UPDATE SET detail = excluded.detail, "
        "updated_at = excluded.updated_at",
        id, variant, time));
  }
  static int VariantOf(EngineStation& s, const std::string& id) {
    return VariantIn(s, fmt::format("SELECT detail FROM notifications WHERE uuid = '{}'", id));
  }
  static Status Block(EngineStation& s, const std::string&) {
    // Appointments name the patient, so they are removed first, and all of them rather than just
    // 'appt'. The practitioner stays.
    return s.Exec("DELETE FROM appointments; DELETE FROM patients WHERE uuid = 'pat'");
  }
  // Brings back both the patient and the appointment that Block removed; the practitioner is still
  // present and is skipped by OR IGNORE.
  static Status Unblock(EngineStation& s, const std::string&) { return Visit(s, "appt"); }
};

using BillingCases = ::testing::Types<PaymentsCase, PaymentRevisionsCase, PaymentTransactionsCase,
                                      PaymentLineItemsCase, NotificationsCase>;
// Runs the whole family suite once per case type. The suite reaches a kind only through the case's
// static members, so a new kind needs the same set: Kind, Parents, Put, VariantOf, Block and
// Unblock.
INSTANTIATE_TYPED_TEST_SUITE_P(Billing, FamilyCases, BillingCases);

using ReviewableBillingCases = ::testing::Types<PaymentsCase, PaymentTransactionsCase>;
// Only these two cases also define kTable and Flags; the other three have neither and cannot
// simply be added to this list.
INSTANTIATE_TYPED_TEST_SUITE_P(Billing, ReviewableConflicts, ReviewableBillingCases);

}  // namespace
}  // namespace norvessa::testing
