/*
 * Pairs the records of the billing tables with the SQLite statements that read and write them. A
 * caller fills a parameter record, whose Fields() yields the values in the order of the
 * statement's placeholders; a result row comes back in the column order that the matching row
 * record ties. The column macros keep the SELECT and RETURNING lists of a table identical, and are
 * undefined at the end. Rows are mostly soft-deleted, so most reads filter on deleted_at. No
 * statement here recomputes a payment's status when its steps or shares change: the caller sums
 * the steps and writes the status, and ListPaymentsWithStaleStatus finds the payments where the
 * two disagree.
 */
#pragma once

// payments.sql: the bill of each visit (payments), its cash movements
// (payment_transactions), what it billed (payment_line_items) and the history of its
// changes (payment_revisions). Sums that decide a status are whole centimes, through the
// pool's centimes() function.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/database/models/fields.h"
#include "core/database/models/patients.h"

namespace norvessa::models {

// One row of payments, read whole by the statements that select or return the payment columns. A
// new column has to be added in five places, in the same position: the member, kColumns with its
// count, Fields(), NV_PAYMENT_COLUMNS_ and NV_PAYMENT_COLUMNS_P_.
struct Payment {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string PaymentNumber;
  // Unique over the whole table, soft-deleted rows included, so a visit cannot get a second
  // payment row; its old one is brought back with ReopenPayment instead.
  std::string AppointmentUuid;
  std::string PatientUuid;
  std::string PractitionerUuid;
  std::optional<std::string> ConsultationUuid;
  std::optional<std::string> ConventionUuid;
  // Amounts are doubles in DA, good for storing and showing but not for comparing sums: 0.1 + 0.2
  // is not exactly 0.3 as doubles, while 10 + 20 centimes is exactly 30.
  double SubtotalAmount = 0;
  double SurchargeAmount = 0;
  double TotalAmount = 0;
  // The amount that the collected sum is measured against: "paid" depends on this share, not on
  // TotalAmount.
  double PatientShareAmount = 0;
  double InsurerShareAmount = 0;
  double MutuelleShareAmount = 0;
  // A stored copy of what was collected, written by the caller with the status.
  // SumPaymentTransactions gives centimes and this column holds DA, so a sum of 150050 is stored
  // as 1500.50.
  double AmountPaid = 0;
  // The statements below know "pending", "partial" and "paid", which follow from the collected
  // sum, and "cancelled" and "refunded", which are terminal and left out of the totals and of the
  // stale status check.
  std::string Status;
  std::optional<std::string> InsurerClaimReference;
  std::string InsurerClaimStatus;
  std::optional<std::string> Notes;
  // Set by SetPaymentTerminal whatever terminal status it writes, so a refunded payment has it
  // too. It is the mark that stops a second terminal transition; ReopenPayment clears it.
  std::optional<std::string> CancelledAt;
  std::optional<std::string> CancelReason;
  double DiscountAmount = 0;
  std::optional<std::string> DiscountReason;
  std::optional<std::string> DiscountedByEmployeeUuid;
  std::optional<std::string> DiscountedAt;
  // A flag held as an integer, as SQLite has no boolean type. The statements below read it and do
  // not change it.
  std::int64_t HasUnresolvedConflict = 0;
  std::string CreatedAt;
  std::string UpdatedAt;
  // Empty on a live payment. A value hides the row from the ordinary reads and updates, but its
  // appointment and its payment number stay taken.
  std::optional<std::string> DeletedAt;

  // Same order as the members tied in Fields() and as both payment column macros. The count is
  // written out: one name too many does not compile, but one too few does, and leaves an empty
  // name at the end.
  static constexpr std::array<std::string_view, 29> kColumns{"id",
                                                             "uuid",
                                                             "payment_number",
                                                             "appointment_uuid",
                                                             "patient_uuid",
                                                             "practitioner_uuid",
                                                             "consultation_uuid",
                                                             "convention_uuid",
                                                             "subtotal_amount",
                                                             "surcharge_amount",
                                                             "total_amount",
                                                             "patient_share_amount",
                                                             "insurer_share_amount",
                                                             "mutuelle_share_amount",
                                                             "amount_paid",
                                                             "status",
                                                             "insurer_claim_reference",
                                                             "insurer_claim_status",
                                                             "notes",
                                                             "cancelled_at",
                                                             "cancel_reason",
                                                             "discount_amount",
                                                             "discount_reason",
                                                             "discounted_by_employee_uuid",
                                                             "discounted_at",
                                                             "has_unresolved_conflict",
                                                             "created_at",
                                                             "updated_at",
                                                             "deleted_at"};
  // A member template is instantiated only where it is called, so including this header does not
  // by itself build the tie. It is not const, because a row record is filled through it.
  template <class = void>
  auto Fields() {
    // The order is the contract with the SELECT list. Many neighbours share a type, so swapping
    // two of them, such as PatientShareAmount and InsurerShareAmount, would still compile and
    // exchange the values.
    return Tie(ID, Uuid, PaymentNumber, AppointmentUuid, PatientUuid, PractitionerUuid,
               ConsultationUuid, ConventionUuid, SubtotalAmount, SurchargeAmount, TotalAmount,
               PatientShareAmount, InsurerShareAmount, MutuelleShareAmount, AmountPaid, Status,
               InsurerClaimReference, InsurerClaimStatus, Notes, CancelledAt, CancelReason,
               DiscountAmount, DiscountReason, DiscountedByEmployeeUuid, DiscountedAt,
               HasUnresolvedConflict, CreatedAt, UpdatedAt, DeletedAt);
  }
};

// One cash movement (a "step") of a payment. A reversal is a row of its own that points to the
// step it undoes; the original stays live, and the two cancel out in the sums.
struct PaymentTransaction {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string PaymentUuid;
  // Added with its sign in every sum below, so a reversal has to carry the opposite amount: 500.00
  // and -500.00 make 0 centimes, while two positive rows would count the money twice.
  double Amount = 0;
  std::string PaymentMethod;
  // The day the money counts for, compared as text with the bounds of GetPaymentTotals. It may
  // differ from CreatedAt, the time the row was written.
  std::string PaymentDate;
  std::optional<std::string> Notes;
  // The Uuid of the step that this row undoes, empty on an ordinary step. A row that has it is not
  // offered by ListReversableTransactions, so a reversal is not itself reversed through that list.
  std::optional<std::string> ReversesTransactionUuid;
  // Set to 0 together with deleted_at by SoftDeletePaymentTransaction. The filters and sums below
  // go by deleted_at, so changing this flag alone would not take a step out of them.
  std::int64_t IsActive = 0;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;

  static constexpr std::array<std::string_view, 12> kColumns{"id",
                                                             "uuid",
                                                             "payment_uuid",
                                                             "amount",
                                                             "payment_method",
                                                             "payment_date",
                                                             "notes",
                                                             "reverses_transaction_uuid",
                                                             "is_active",
                                                             "created_at",
                                                             "updated_at",
                                                             "deleted_at"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, PaymentUuid, Amount, PaymentMethod, PaymentDate, Notes,
               ReversesTransactionUuid, IsActive, CreatedAt, UpdatedAt, DeletedAt);
  }
};

// One billed line of a payment. Lines are not edited in place: the live ones are soft-deleted
// together and new rows are inserted.
struct PaymentLineItem {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string PaymentUuid;
  std::optional<std::string> VisitServiceUuid;
  std::string Label;
  std::string Category;
  double UnitPrice = 0;
  std::int64_t Quantity = 0;
  // Stored as the caller gives it; no statement here derives it from UnitPrice and Quantity or
  // adds the lines up into the payment's amounts.
  double LineTotal = 0;
  std::string CoveredBy;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;

  static constexpr std::array<std::string_view, 13> kColumns{
      "id",         "uuid",       "payment_uuid", "visit_service_uuid", "label",
      "category",   "unit_price", "quantity",     "line_total",         "covered_by",
      "created_at", "updated_at", "deleted_at"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, PaymentUuid, VisitServiceUuid, Label, Category, UnitPrice, Quantity,
               LineTotal, CoveredBy, CreatedAt, UpdatedAt, DeletedAt);
  }
};

// A copy of a payment's lines and amounts, kept as history. The statements here only insert and
// list revisions, and the record has neither an update nor a deletion time.
struct PaymentRevision {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string PaymentUuid;
  std::string Reason;
  std::optional<std::string> TriggeredByEmployeeUuid;
  // The lines as one text made by the caller. Holding them here rather than pointing to
  // payment_line_items keeps the revision unchanged when those rows are later soft-deleted and
  // replaced.
  std::string LineItemsSnapshot;
  double SubtotalAmount = 0;
  double SurchargeAmount = 0;
  double TotalAmount = 0;
  double PatientShareAmount = 0;
  double InsurerShareAmount = 0;
  double MutuelleShareAmount = 0;
  std::string CreatedAt;

  static constexpr std::array<std::string_view, 13> kColumns{"id",
                                                             "uuid",
                                                             "payment_uuid",
                                                             "reason",
                                                             "triggered_by_employee_uuid",
                                                             "line_items_snapshot",
                                                             "subtotal_amount",
                                                             "surcharge_amount",
                                                             "total_amount",
                                                             "patient_share_amount",
                                                             "insurer_share_amount",
                                                             "mutuelle_share_amount",
                                                             "created_at"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, PaymentUuid, Reason, TriggeredByEmployeeUuid, LineItemsSnapshot,
               SubtotalAmount, SurchargeAmount, TotalAmount, PatientShareAmount, InsurerShareAmount,
               MutuelleShareAmount, CreatedAt);
  }
};

// The practitioner is joined from the left: a payment whose practitioner row is missing is
// still listed (and counted), with no practitioner name.
struct ListPaymentsRow {
  // Nested, so that a listed payment has the same members as one read alone. Its columns come
  // first in kListPayments, before the three joined names.
  Payment payment;
  std::optional<std::string> PatientName;
  std::optional<std::string> PatientPhone;
  std::optional<std::string> PractitionerName;

  // Built from Payment::kColumns, so a column added there also reaches this list. The three extra
  // names are the aliases given in kListPayments.
  static constexpr auto kColumns = ConcatColumns(
      Payment::kColumns,
      std::array<std::string_view, 3>{"patient_name", "patient_phone", "practitioner_name"});
  template <class = void>
  auto Fields() {
    // Appends the joined members after those of the nested payment, in the order of kColumns
    // above.
    return TieAfter(payment.Fields(), PatientName, PatientPhone, PractitionerName);
  }
};

// The takings of a range of days, in DA. The method columns cover five fixed names; a step with
// another method is in Total but in none of them, so Total can differ from their sum.
struct GetPaymentTotalsRow {
  double Total = 0;
  // Counts steps, not payments: a bill settled in two instalments adds 2, and a live reversal row
  // adds 1 more.
  std::int64_t PaymentCount = 0;
  double CashTotal = 0;
  double CardTotal = 0;
  double ChequeTotal = 0;
  double VirementTotal = 0;
  double TiersPayantTotal = 0;

  static constexpr std::array<std::string_view, 7> kColumns{
      "total",        "payment_count",  "cash_total",        "card_total",
      "cheque_total", "virement_total", "tiers_payant_total"};
  template <class = void>
  auto Fields() {
    return Tie(Total, PaymentCount, CashTotal, CardTotal, ChequeTotal, VirementTotal,
               TiersPayantTotal);
  }
};

struct ListPaymentsWithStaleStatusRow {
  std::string Uuid;
  std::string CurrentStatus;
  std::string PaymentNumber;
  std::string PatientUuid;
  std::optional<std::string> PatientName;
  std::string ExpectedStatus;

  static constexpr std::array<std::string_view, 6> kColumns{"uuid",           "current_status",
                                                            "payment_number", "patient_uuid",
                                                            "patient_name",   "expected_status"};
  template <class = void>
  auto Fields() {
    return Tie(Uuid, CurrentStatus, PaymentNumber, PatientUuid, PatientName, ExpectedStatus);
  }
};

// ---- parameter records ----

// Text filters are skipped when empty. `From` (included) and `To` (excluded) are canonical
// UTC instants compared with the stored `created_at` text, so a caller turns its local days
// into the instants where they start and end.
struct ListPaymentsParams {
  std::string Uuid;
  std::string PatientUuid;
  std::string AppointmentUuid;
  std::string Status;
  std::string From;
  std::string To;
  std::string Search;
  // Bound before Limit, as ?8, although the SQL reads "LIMIT ?9 OFFSET ?8". The third page of 25
  // rows has Offset 50 and Limit 25.
  std::int64_t Offset = 0;
  // The caller has to set it: LIMIT 0 returns no rows, and SQLite takes a negative limit as no
  // limit.
  std::int64_t Limit = 0;
  std::string SearchMatch;  // PatientListSearchOf(Search)
  // Goes with SearchMatch and has to be derived from the same Search text. When Search is empty
  // the SQL skips the whole search condition, whatever these two hold.
  std::int64_t SearchPhones = 0;
  // Const, unlike the Fields() of the row records: parameters are read to be bound and are not
  // written through the tie.
  template <class = void>
  auto Fields() const {
    // The position here is the ?N of kListPayments. SearchMatch and SearchPhones come last, as ?10
    // and ?11, which leaves the numbers of the parameters before them unchanged.
    return Tie(Uuid, PatientUuid, AppointmentUuid, Status, From, To, Search, Offset, Limit,
               SearchMatch, SearchPhones);
  }
};

// The filters of ListPaymentsParams without Uuid, Offset and Limit, so the positions differ:
// Search is ?6 here and ?7 there. As there is no Uuid filter, the count matches the list only when
// the list's Uuid is empty. The other filters have to be given the same values in both.
struct CountPaymentsParams {
  std::string PatientUuid;
  std::string AppointmentUuid;
  std::string Status;
  std::string From;
  std::string To;
  std::string Search;
  std::string SearchMatch;  // PatientListSearchOf(Search)
  std::int64_t SearchPhones = 0;
  template <class = void>
  auto Fields() const {
    return Tie(PatientUuid, AppointmentUuid, Status, From, To, Search, SearchMatch, SearchPhones);
  }
};

// A year as its two instants (start included, end excluded), so that the year of a record
// number and the year its count covers come from the same local calendar.
struct CountPaymentsInYearParams {
  std::string Start;
  // The same instant as the Start of the next year. As it is excluded, a payment created exactly
  // then is counted once, in the new year.
  std::string End;
  template <class = void>
  auto Fields() const {
    return Tie(Start, End);
  }
};

// A new payment. What is not given here, such as the amount paid, the claim status and the
// discount, takes the table's defaults, and the created row comes back with them filled in.
struct CreatePaymentParams {
  std::string Uuid;
  std::string PaymentNumber;
  std::string AppointmentUuid;
  std::string PatientUuid;
  std::string PractitionerUuid;
  std::optional<std::string> ConsultationUuid;
  std::optional<std::string> ConventionUuid;
  double SubtotalAmount = 0;
  double SurchargeAmount = 0;
  double TotalAmount = 0;
  double PatientShareAmount = 0;
  double InsurerShareAmount = 0;
  double MutuelleShareAmount = 0;
  std::string Status;
  std::optional<std::string> Notes;
  // Both time stamps of the new row, from the caller's clock (the clock that also gave the
  // year of its number).
  std::string CreatedAt;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, PaymentNumber, AppointmentUuid, PatientUuid, PractitionerUuid,
               ConsultationUuid, ConventionUuid, SubtotalAmount, SurchargeAmount, TotalAmount,
               PatientShareAmount, InsurerShareAmount, MutuelleShareAmount, Status, Notes,
               CreatedAt);
  }
};

// The convention and the six amounts, replaced as a whole: a member left at its default overwrites
// the stored value with it. Uuid comes last because it is ?8, in the WHERE clause.
struct UpdatePaymentHeaderParams {
  std::optional<std::string> ConventionUuid;
  double SubtotalAmount = 0;
  double SurchargeAmount = 0;
  double TotalAmount = 0;
  double PatientShareAmount = 0;
  double InsurerShareAmount = 0;
  double MutuelleShareAmount = 0;
  std::string Uuid;
  template <class = void>
  auto Fields() const {
    return Tie(ConventionUuid, SubtotalAmount, SurchargeAmount, TotalAmount, PatientShareAmount,
               InsurerShareAmount, MutuelleShareAmount, Uuid);
  }
};

// Status and collected amount travel together, so that a row does not show a new status beside an
// old AmountPaid.
struct UpdatePaymentStatusParams {
  std::string Status;
  double AmountPaid = 0;
  std::string Uuid;
  template <class = void>
  auto Fields() const {
    return Tie(Status, AmountPaid, Uuid);
  }
};

// AmountPaid is written here too, so the caller gives the amount that should remain on the closed
// payment; the default of 0 would replace the stored one.
struct SetPaymentTerminalParams {
  std::string Status;
  double AmountPaid = 0;
  std::optional<std::string> CancelReason;
  std::string Uuid;
  template <class = void>
  auto Fields() const {
    return Tie(Status, AmountPaid, CancelReason, Uuid);
  }
};

// The four discount columns are written in one go. Removing a discount therefore means sending
// amount 0 with the three optional members empty, not just a new amount.
struct UpdatePaymentDiscountParams {
  double DiscountAmount = 0;
  std::optional<std::string> DiscountReason;
  std::optional<std::string> DiscountedByEmployeeUuid;
  std::optional<std::string> DiscountedAt;
  std::string Uuid;
  template <class = void>
  auto Fields() const {
    return Tie(DiscountAmount, DiscountReason, DiscountedByEmployeeUuid, DiscountedAt, Uuid);
  }
};

// Both claim columns are replaced on each call; to change only the status, the caller passes the
// stored reference again.
struct UpdateInsurerClaimParams {
  std::optional<std::string> InsurerClaimReference;
  std::string InsurerClaimStatus;
  std::string Uuid;
  template <class = void>
  auto Fields() const {
    return Tie(InsurerClaimReference, InsurerClaimStatus, Uuid);
  }
};

// A payment given back to its visit: live, "pending", no cancellation, billed to the
// visit's patient and practitioner.
struct ReopenPaymentParams {
  std::string PatientUuid;
  std::string PractitionerUuid;
  // Found by Uuid alone, since the payment to reopen may be soft-deleted.
  std::string Uuid;
  template <class = void>
  auto Fields() const {
    return Tie(PatientUuid, PractitionerUuid, Uuid);
  }
};

// A step to insert, or to rewrite when Uuid already exists. On a rewrite PaymentUuid is ignored,
// so a step cannot be moved to another payment this way.
struct UpsertPaymentTransactionParams {
  std::string Uuid;
  std::string PaymentUuid;
  double Amount = 0;
  std::string PaymentMethod;
  std::string PaymentDate;
  std::optional<std::string> Notes;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, PaymentUuid, Amount, PaymentMethod, PaymentDate, Notes);
  }
};

// A row that undoes a step. Amount is stored as given, so the caller negates the original one.
// ReversesTransactionUuid has to be set: without it the row is an ordinary step, and the original
// still counts as not reversed.
struct CreateTransactionReversalParams {
  std::string Uuid;
  std::string PaymentUuid;
  double Amount = 0;
  std::string PaymentMethod;
  std::string PaymentDate;
  std::optional<std::string> Notes;
  std::optional<std::string> ReversesTransactionUuid;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, PaymentUuid, Amount, PaymentMethod, PaymentDate, Notes,
               ReversesTransactionUuid);
  }
};

// One line of a bill. UnitPrice, Quantity and LineTotal are stored independently, so the caller
// has to make them agree.
struct CreatePaymentLineItemParams {
  std::string Uuid;
  std::string PaymentUuid;
  std::optional<std::string> VisitServiceUuid;
  std::string Label;
  std::string Category;
  double UnitPrice = 0;
  std::int64_t Quantity = 0;
  double LineTotal = 0;
  std::string CoveredBy;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, PaymentUuid, VisitServiceUuid, Label, Category, UnitPrice, Quantity, LineTotal,
               CoveredBy);
  }
};

// The caller passes the amounts and lines to be kept; the statement does not read them from the
// payment. To record the state before a change, they have to be read before UpdatePaymentHeader
// and SoftDeletePaymentLineItems run.
struct CreatePaymentRevisionParams {
  std::string Uuid;
  std::string PaymentUuid;
  std::string Reason;
  std::optional<std::string> TriggeredByEmployeeUuid;
  std::string LineItemsSnapshot;
  double SubtotalAmount = 0;
  double SurchargeAmount = 0;
  double TotalAmount = 0;
  double PatientShareAmount = 0;
  double InsurerShareAmount = 0;
  double MutuelleShareAmount = 0;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, PaymentUuid, Reason, TriggeredByEmployeeUuid, LineItemsSnapshot,
               SubtotalAmount, SurchargeAmount, TotalAmount, PatientShareAmount, InsurerShareAmount,
               MutuelleShareAmount);
  }
};

// Both days are included, unlike the From and To instants of the payment list: the same day in
// both gives the totals of that single day.
struct GetPaymentTotalsParams {
  std::string FromDay;
  std::string ToDay;
  template <class = void>
  auto Fields() const {
    return Tie(FromDay, ToDay);
  }
};

// ---- statements ----

#define NV_PAYMENT_COLUMNS_                                                                   \
  "id, uuid, payment_number, appointment_uuid, patient_uuid, practitioner_uuid,\n"            \
  "       consultation_uuid, convention_uuid, subtotal_amount, surcharge_amount,\n"           \
  "       total_amount, patient_share_amount, insurer_share_amount, mutuelle_share_amount,\n" \
  "       amount_paid, status, insurer_claim_reference, insurer_claim_status, notes,\n"       \
  "       cancelled_at, cancel_reason, discount_amount, discount_reason,\n"                   \
  "       discounted_by_employee_uuid, discounted_at, has_unresolved_conflict, created_at,\n" \
  "       updated_at, deleted_at"

// The list of NV_PAYMENT_COLUMNS_ in the same order, prefixed for the joined query. The joined
// tables have a uuid column as well, so the bare name would be ambiguous there.
#define NV_PAYMENT_COLUMNS_P_                                                                \
  "p.id, p.uuid, p.payment_number, p.appointment_uuid, p.patient_uuid,\n"                    \
  "       p.practitioner_uuid, p.consultation_uuid, p.convention_uuid, p.subtotal_amount,\n" \
  "       p.surcharge_amount, p.total_amount, p.patient_share_amount,\n"                     \
  "       p.insurer_share_amount, p.mutuelle_share_amount, p.amount_paid, p.status,\n"       \
  "       p.insurer_claim_reference, p.insurer_claim_status, p.notes, p.cancelled_at,\n"     \
  "       p.cancel_reason, p.discount_amount, p.discount_reason,\n"                          \
  "       p.discounted_by_employee_uuid, p.discounted_at, p.has_unresolved_conflict,\n"      \
  "       p.created_at, p.updated_at, p.deleted_at"

// Shared by the SELECT and the RETURNING clauses, so a step reads back the same way after a write
// as after a query. The order is that of PaymentTransaction::kColumns.
#define NV_TRANSACTION_COLUMNS_                                            \
  "id, uuid, payment_uuid, amount, payment_method, payment_date, notes,\n" \
  "          reverses_transaction_uuid, is_active, created_at, updated_at, deleted_at"

// Same order as PaymentLineItem::kColumns.
#define NV_LINE_ITEM_COLUMNS_                                                            \
  "id, uuid, payment_uuid, visit_service_uuid, label, category, unit_price, quantity,\n" \
  "          line_total, covered_by, created_at, updated_at, deleted_at"

// Same order as PaymentRevision::kColumns.
#define NV_REVISION_COLUMNS_                                                           \
  "id, uuid, payment_uuid, reason, triggered_by_employee_uuid, line_items_snapshot,\n" \
  "          subtotal_amount, surcharge_amount, total_amount, patient_share_amount,\n" \
  "          insurer_share_amount, mutuelle_share_amount, created_at"

// UTC with milliseconds, as in "T09:05:07.250Z". The width is fixed, so comparing two stamps as
// text compares them in time, which the range filters and orderings rely on. SQLite keeps 'now'
// the same within one execution step, so a row stamped twice by a statement gets equal values.
#define NV_NOW_ "strftime('%Y-%m-%dT%H:%M:%fZ', 'now')"

// The filters that ListPayments and CountPayments share, over `p` (payments) and `pt`
// (patients); ?N numbers follow each statement's own parameters. Both statements join the
// same way, so the count is what the pages can list. The search picks the matching patients
// once, through the search index where it can (NV_SEARCHED_PATIENT_IDS_), instead of matching
// the text against the patient of every payment, which made a rare phone number read the
// whole table twice.
// The plans must not depend on statistics, which the program never gathers: without them
// the planner takes the index on deleted_at (NULL on nearly every row) for a selective one
// and sorts the whole table for a page, and with them it starts from the patients. The
// unary "+" and CROSS JOIN keep both statements on the payments first, a page walking
// idx_payments_created_at in the list's order.
// clang-format off
#define NV_PAYMENT_FILTERS_(patient, appointment, status, from, to, search, match, phones) \
  "  AND (" patient " = '' OR p.patient_uuid = " patient ")\n"                      \
  "  AND (" appointment " = '' OR p.appointment_uuid = " appointment ")\n"          \
  "  AND (" status " = '' OR p.status = " status ")\n"                              \
  "  AND (" from " = '' OR p.created_at >= " from ")\n"                             \
  "  AND (" to " = '' OR p.created_at < " to ")\n"                                 \
  "  AND (" search " = '' OR p.patient_uuid IN (SELECT uuid FROM patients WHERE id IN (\n" \
  "         " NV_SEARCHED_PATIENT_IDS_(search, match, phones) ")))\n"
// clang-format on

inline constexpr std::string_view kGetPaymentByUUID =
    "-- name: GetPaymentByUUID :one\n"
    "SELECT " NV_PAYMENT_COLUMNS_
    "\n"
    "FROM payments WHERE uuid = ? AND deleted_at IS NULL LIMIT 1";

// Sees live payments only. No row does not mean that one can be inserted for the visit: a
// soft-deleted payment still holds the appointment, and only the next statement shows it.
inline constexpr std::string_view kGetPaymentByAppointment =
    "-- name: GetPaymentByAppointment :one\n"
    "SELECT " NV_PAYMENT_COLUMNS_
    "\n"
    "FROM payments WHERE appointment_uuid = ? AND deleted_at IS NULL LIMIT 1";

// The appointment column is unique over every row, so this is the one payment the visit
// can ever have, soft-deleted or not.
inline constexpr std::string_view kGetPaymentByAppointmentIncludingDeleted =
    "-- name: GetPaymentByAppointmentIncludingDeleted :one\n"
    "SELECT " NV_PAYMENT_COLUMNS_
    "\n"
    "FROM payments WHERE appointment_uuid = ? LIMIT 1";

// The id in the ORDER BY settles payments created in the same millisecond; without it they could
// change places between two pages, and one would show twice while another is missed. Patients are
// joined strictly, so a payment without its patient row is not listed.
inline constexpr std::string_view kListPayments =
    "-- name: ListPayments :many\n"
    "SELECT " NV_PAYMENT_COLUMNS_P_ ",\n"
    "       pt.full_name AS patient_name, pt.phone_number AS patient_phone,\n"
    "       pr.full_name AS practitioner_name\n"
    "FROM payments p\n"
    "CROSS JOIN patients pt ON pt.uuid = p.patient_uuid\n"
    "LEFT JOIN practitioners pr ON pr.uuid = p.practitioner_uuid\n"
    "WHERE +p.deleted_at IS NULL\n"
    "  AND (?1 = '' OR p.uuid = ?1)\n" NV_PAYMENT_FILTERS_("?2", "?3", "?4", "?5", "?6", "?7", "?10", "?11")
    "ORDER BY p.created_at DESC, p.id DESC\n"
    "LIMIT ?9 OFFSET ?8";

// Repeats the joins and filters of ListPayments with its own numbering. A change to the joins or
// conditions of one has to be made in the other, or the number of pages stops matching the rows.
inline constexpr std::string_view kCountPayments =
    "-- name: CountPayments :one\n"
    "SELECT COUNT(*)\n"
    "FROM payments p\n"
    "CROSS JOIN patients pt ON pt.uuid = p.patient_uuid\n"
    "LEFT JOIN practitioners pr ON pr.uuid = p.practitioner_uuid\n"
    "WHERE +p.deleted_at IS NULL\n" NV_PAYMENT_FILTERS_("?1", "?2", "?3", "?4", "?5", "?6", "?7", "?8");

// Soft-deleted payments count: their numbers stay taken.
inline constexpr std::string_view kCountPaymentsInYear =
    "-- name: CountPaymentsInYear :one\n"
    "SELECT COUNT(*) FROM payments WHERE created_at >= ?1 AND created_at < ?2";

// ?16 is used twice, so created_at and updated_at of a new row are equal. That time has to be in
// the text form of NV_NOW_, since it is compared as text with the list's bounds and the start and
// end of a year.
inline constexpr std::string_view kCreatePayment =
    "-- name: CreatePayment :one\n"
    "INSERT INTO payments (uuid, payment_number, appointment_uuid, patient_uuid,\n"
    "                      practitioner_uuid, consultation_uuid, convention_uuid,\n"
    "                      subtotal_amount, surcharge_amount, total_amount,\n"
    "                      patient_share_amount, insurer_share_amount, mutuelle_share_amount,\n"
    "                      status, notes, created_at, updated_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?16)\n"
    "RETURNING " NV_PAYMENT_COLUMNS_;

// Leaves status and amount_paid alone. If the patient share goes from 1000 to 1200 DA with 1000
// collected, the stored "paid" is stale and should be "partial", so the status has to be worked
// out again afterwards. A missing or soft-deleted payment gives no row.
inline constexpr std::string_view kUpdatePaymentHeader =
    "-- name: UpdatePaymentHeader :one\n"
    "UPDATE payments SET convention_uuid = ?1, subtotal_amount = ?2, surcharge_amount = ?3,\n"
    "                    total_amount = ?4, patient_share_amount = ?5,\n"
    "                    insurer_share_amount = ?6, mutuelle_share_amount = ?7,\n"
    "                    updated_at = " NV_NOW_
    "\n"
    "WHERE uuid = ?8 AND deleted_at IS NULL\n"
    "RETURNING " NV_PAYMENT_COLUMNS_;

// Writes the status as given, without checking it against the steps. cancelled_at is not touched:
// only SetPaymentTerminal sets it and only ReopenPayment clears it.
inline constexpr std::string_view kUpdatePaymentStatus =
    "-- name: UpdatePaymentStatus :one\n"
    "UPDATE payments SET status = ?1, amount_paid = ?2, updated_at = " NV_NOW_
    "\n"
    "WHERE uuid = ?3 AND deleted_at IS NULL\n"
    "RETURNING " NV_PAYMENT_COLUMNS_;

// Only the first terminal transition of a payment matches.
inline constexpr std::string_view kSetPaymentTerminal =
    "-- name: SetPaymentTerminal :one\n"
    "UPDATE payments SET status = ?1, amount_paid = ?2, cancelled_at = " NV_NOW_
    ",\n"
    "                    cancel_reason = ?3, updated_at = " NV_NOW_
    "\n"
    "WHERE uuid = ?4 AND deleted_at IS NULL AND cancelled_at IS NULL\n"
    "RETURNING " NV_PAYMENT_COLUMNS_;

// Records the discount without changing the total or the shares. The status rule reads
// patient_share_amount and not discount_amount, so a discount affects what counts as "paid" only
// if the share is updated as well. discounted_at comes from the caller, while updated_at is the
// database's time.
inline constexpr std::string_view kUpdatePaymentDiscount =
    "-- name: UpdatePaymentDiscount :one\n"
    "UPDATE payments SET discount_amount = ?1, discount_reason = ?2,\n"
    "                    discounted_by_employee_uuid = ?3, discounted_at = ?4,\n"
    "                    updated_at = " NV_NOW_
    "\n"
    "WHERE uuid = ?5 AND deleted_at IS NULL\n"
    "RETURNING " NV_PAYMENT_COLUMNS_;

// Touches only the claim columns and updated_at; the insurer's share and the payment status stay
// as they are.
inline constexpr std::string_view kUpdateInsurerClaim =
    "-- name: UpdateInsurerClaim :one\n"
    "UPDATE payments SET insurer_claim_reference = ?1, insurer_claim_status = ?2,\n"
    "                    updated_at = " NV_NOW_
    "\n"
    "WHERE uuid = ?3 AND deleted_at IS NULL\n"
    "RETURNING " NV_PAYMENT_COLUMNS_;

// Hides the payment but leaves its steps, lines and revisions in place. Those steps still enter
// GetPaymentTotals, which tests the payment's status and not its deletion. A second call matches
// nothing and returns no row, so the first deletion time is kept.
inline constexpr std::string_view kSoftDeletePayment =
    "-- name: SoftDeletePayment :one\n"
    "UPDATE payments SET deleted_at = " NV_NOW_ ", updated_at = " NV_NOW_
    "\n"
    "WHERE uuid = ? AND deleted_at IS NULL\n"
    "RETURNING " NV_PAYMENT_COLUMNS_;

// The one statement that takes a payment out of a terminal or deleted state: the reopening
// of a missed visit. Steps, reversals, refund rows, lines and revisions are not touched.
inline constexpr std::string_view kReopenPayment =
    "-- name: ReopenPayment :one\n"
    "UPDATE payments SET deleted_at = NULL, cancelled_at = NULL, cancel_reason = NULL,\n"
    "                    status = 'pending', patient_uuid = ?1, practitioner_uuid = ?2,\n"
    "                    updated_at = " NV_NOW_
    "\n"
    "WHERE uuid = ?3\n"
    "RETURNING " NV_PAYMENT_COLUMNS_;

// A rewrite keeps the row's payment, reversal link, activity and deletion.
inline constexpr std::string_view kUpsertPaymentTransaction =
    "-- name: UpsertPaymentTransaction :one\n"
    "INSERT INTO payment_transactions (uuid, payment_uuid, amount, payment_method,\n"
    "                                  payment_date, notes)\n"
    "VALUES (?, ?, ?, ?, ?, ?)\n"
    "ON CONFLICT (uuid) DO UPDATE SET\n"
    "  amount = excluded.amount,\n"
    "  payment_method = excluded.payment_method,\n"
    "  payment_date = excluded.payment_date,\n"
    "  notes = excluded.notes,\n"
    "  updated_at = " NV_NOW_
    "\n"
    "RETURNING " NV_TRANSACTION_COLUMNS_;

// A plain INSERT, unlike the upsert above: a Uuid already in use fails instead of rewriting the
// existing step. It does not check whether the original was reversed before; IsTransactionReversed
// answers that.
inline constexpr std::string_view kCreateTransactionReversal =
    "-- name: CreateTransactionReversal :one\n"
    "INSERT INTO payment_transactions (uuid, payment_uuid, amount, payment_method,\n"
    "                                  payment_date, notes, reverses_transaction_uuid)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?)\n"
    "RETURNING " NV_TRANSACTION_COLUMNS_;

// A soft-deleted step gives no row, the same as an unknown one.
inline constexpr std::string_view kGetPaymentTransactionByUUID =
    "-- name: GetPaymentTransactionByUUID :one\n"
    "SELECT " NV_TRANSACTION_COLUMNS_
    "\n"
    "FROM payment_transactions WHERE uuid = ? AND deleted_at IS NULL LIMIT 1";

// Ordered by the day of payment, so a step entered late for an earlier day takes its place there;
// created_at and then id settle steps of the same day. Reversals are listed among the others.
inline constexpr std::string_view kListPaymentTransactions =
    "-- name: ListPaymentTransactions :many\n"
    "SELECT " NV_TRANSACTION_COLUMNS_
    "\n"
    "FROM payment_transactions WHERE payment_uuid = ? AND deleted_at IS NULL\n"
    "ORDER BY payment_date ASC, created_at ASC, id ASC";

// The step leaves the sums, so the payment's amount and status need working out again. If the row
// was a reversal, the step it undid counts as not reversed again, because the reversal checks look
// at live rows only.
inline constexpr std::string_view kSoftDeletePaymentTransaction =
    "-- name: SoftDeletePaymentTransaction :one\n"
    "UPDATE payment_transactions SET deleted_at = " NV_NOW_
    ", is_active = 0,\n"
    "                                updated_at = " NV_NOW_
    "\n"
    "WHERE uuid = ? AND deleted_at IS NULL\n"
    "RETURNING " NV_TRANSACTION_COLUMNS_;

// Whole centimes, so a status derived from it does not depend on how the amounts add up.
inline constexpr std::string_view kSumPaymentTransactions =
    "-- name: SumPaymentTransactions :one\n"
    "SELECT CAST(COALESCE(SUM(centimes(amount)), 0) AS INTEGER)\n"
    "FROM payment_transactions WHERE payment_uuid = ? AND deleted_at IS NULL";

// Takes the Uuid of the original step, not of the reversal, and gives 1 or 0 in a single row.
inline constexpr std::string_view kIsTransactionReversed =
    "-- name: IsTransactionReversed :one\n"
    "SELECT EXISTS (SELECT 1 FROM payment_transactions\n"
    "               WHERE reverses_transaction_uuid = ? AND deleted_at IS NULL)";

// Finds the reversal from the Uuid of the step it undoes. ListReversableTransactions below leaves
// out steps by the same live link. The "IS NOT NULL" in its subquery is essential: ordinary steps
// have a NULL link, and one NULL in a NOT IN list makes the test unknown for every step not found,
// so the list would come back empty.
inline constexpr std::string_view kGetReversalTransaction =
    "-- name: GetReversalTransaction :one\n"
    "SELECT " NV_TRANSACTION_COLUMNS_
    "\n"
    "FROM payment_transactions WHERE reverses_transaction_uuid = ? AND deleted_at IS NULL\n"
    "LIMIT 1";

// Oldest first, so reversing the whole list writes its rows in a stable order.
inline constexpr std::string_view kListReversableTransactions =
    "-- name: ListReversableTransactions :many\n"
    "SELECT " NV_TRANSACTION_COLUMNS_
    "\n"
    "FROM payment_transactions\n"
    "WHERE payment_uuid = ? AND deleted_at IS NULL AND reverses_transaction_uuid IS NULL\n"
    "  AND uuid NOT IN (SELECT reverses_transaction_uuid FROM payment_transactions\n"
    "                   WHERE reverses_transaction_uuid IS NOT NULL AND deleted_at IS NULL)\n"
    "ORDER BY created_at ASC, id ASC";

// Adds one line and leaves the payment's amounts alone; the header is updated separately.
inline constexpr std::string_view kCreatePaymentLineItem =
    "-- name: CreatePaymentLineItem :one\n"
    "INSERT INTO payment_line_items (uuid, payment_uuid, visit_service_uuid, label, category,\n"
    "                                unit_price, quantity, line_total, covered_by)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
    "RETURNING " NV_LINE_ITEM_COLUMNS_;

// Only the current lines, in the order they were written; id settles those stamped in the same
// millisecond. Earlier versions of a bill are read from the revisions.
inline constexpr std::string_view kListPaymentLineItems =
    "-- name: ListPaymentLineItems :many\n"
    "SELECT " NV_LINE_ITEM_COLUMNS_
    "\n"
    "FROM payment_line_items WHERE payment_uuid = ? AND deleted_at IS NULL\n"
    "ORDER BY created_at ASC, id ASC";

// Takes out all the live lines of a payment at once. When a bill's lines are replaced it has to
// run before the new ones are inserted, or it would delete those too. It returns no rows, and a
// payment without live lines is simply left unchanged.
inline constexpr std::string_view kSoftDeletePaymentLineItems =
    "-- name: SoftDeletePaymentLineItems :exec\n"
    "UPDATE payment_line_items SET deleted_at = " NV_NOW_ ", updated_at = " NV_NOW_
    "\n"
    "WHERE payment_uuid = ? AND deleted_at IS NULL";

// created_at is not among the columns, so the table supplies it.
inline constexpr std::string_view kCreatePaymentRevision =
    "-- name: CreatePaymentRevision :one\n"
    "INSERT INTO payment_revisions (uuid, payment_uuid, reason, triggered_by_employee_uuid,\n"
    "                               line_items_snapshot, subtotal_amount, surcharge_amount,\n"
    "                               total_amount, patient_share_amount, insurer_share_amount,\n"
    "                               mutuelle_share_amount)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
    "RETURNING " NV_REVISION_COLUMNS_;

// Newest first, the reverse of the lines and steps. There is no deletion filter, as revisions have
// no deleted_at.
inline constexpr std::string_view kListPaymentRevisions =
    "-- name: ListPaymentRevisions :many\n"
    "SELECT " NV_REVISION_COLUMNS_
    "\n"
    "FROM payment_revisions WHERE payment_uuid = ?\n"
    "ORDER BY created_at DESC, id DESC";

// Sums of whole centimes, given back in DA: a day's takings add up to the centime. The steps
// come from the payment_date index whatever the statistics say ("+" keeps the planner off
// the index on deleted_at, which would read every step).
#define NV_METHOD_TOTAL_(method)                                   \
  "       CAST(COALESCE(SUM(CASE WHEN t.payment_method = '" method \
  "' THEN centimes(t.amount) END), 0) AS REAL) / 100.0"

// Without a GROUP BY there is one result row even when no step matches, with COALESCE turning the
// empty sums into 0. The CASE has no ELSE, so steps of other methods are NULL and SUM skips them.
// Dividing by 100.0 gives DA: 150050 centimes becomes 1500.5. A cancelled or refunded payment
// drops out with all its steps, reversals included.
inline constexpr std::string_view kGetPaymentTotals =
    "-- name: GetPaymentTotals :one\n"
    "SELECT CAST(COALESCE(SUM(centimes(t.amount)), 0) AS REAL) / 100.0 AS total,\n"
    "       COUNT(t.id) AS payment_count,\n" NV_METHOD_TOTAL_("cash") " AS cash_total,\n"
    NV_METHOD_TOTAL_("card") " AS card_total,\n"
    NV_METHOD_TOTAL_("cheque") " AS cheque_total,\n"
    NV_METHOD_TOTAL_("virement") " AS virement_total,\n"
    NV_METHOD_TOTAL_("tiers_payant") " AS tiers_payant_total\n"
    "FROM payment_transactions t\n"
    "CROSS JOIN payments p ON p.uuid = t.payment_uuid\n"
    "WHERE +t.deleted_at IS NULL AND t.payment_date >= ?1 AND t.payment_date <= ?2\n"
    "  AND p.status NOT IN ('cancelled', 'refunded')";

// The status rule of the billing layer, in whole centimes: "paid" needs a positive share
// that the collected sum reaches; "partial" any positive collected sum; else "pending".
inline constexpr std::string_view kListPaymentsWithStaleStatus =
    "-- name: ListPaymentsWithStaleStatus :many\n"
    "SELECT uuid, current_status, payment_number, patient_uuid, patient_name, expected_status\n"
    "FROM (\n"
    "  SELECT p.uuid AS uuid, p.status AS current_status, p.payment_number AS payment_number,\n"
    "         p.patient_uuid AS patient_uuid, pt.full_name AS patient_name,\n"
    "         CASE WHEN COALESCE(s.collected, 0) >= centimes(p.patient_share_amount)\n"
    "                   AND centimes(p.patient_share_amount) > 0 THEN 'paid'\n"
    "              WHEN COALESCE(s.collected, 0) > 0 THEN 'partial'\n"
    "              ELSE 'pending' END AS expected_status\n"
    "  FROM payments p\n"
    "  JOIN patients pt ON pt.uuid = p.patient_uuid\n"
    "  LEFT JOIN (SELECT payment_uuid, SUM(centimes(amount)) AS collected\n"
    "             FROM payment_transactions WHERE deleted_at IS NULL\n"
    "             GROUP BY payment_uuid) s ON s.payment_uuid = p.uuid\n"
    "  WHERE p.deleted_at IS NULL AND p.status NOT IN ('cancelled', 'refunded')\n"
    ") WHERE current_status <> expected_status";

#undef NV_METHOD_TOTAL_
#undef NV_PAYMENT_FILTERS_
#undef NV_NOW_
#undef NV_REVISION_COLUMNS_
#undef NV_LINE_ITEM_COLUMNS_
#undef NV_TRANSACTION_COLUMNS_
#undef NV_PAYMENT_COLUMNS_P_
#undef NV_PAYMENT_COLUMNS_

}  // namespace norvessa::models
