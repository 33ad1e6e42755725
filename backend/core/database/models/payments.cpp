/*
 * Runs the payment statements, over payments, their transactions, line items and revisions, and
 * describes the same statements for the registry. Each `Queries` method pairs one SQL constant
 * with a row type and hands both to `QueryOne`, `QueryMany` or `Exec` on the shared `db_`; it
 * passes its arguments on unchanged and returns errors to the caller as a `Result` or `Status`.
 * The code here holds no state and opens no transaction, so a caller whose change spans several
 * calls groups them itself. `AppendPaymentStatements` repeats each method's types by hand, so the
 * two must change together.
 */
#include "core/database/models/payments.h"

#include "core/database/models/queries.h"
#include "core/database/models/registry.h"

namespace norvessa::models {

Result<Payment> Queries::GetPaymentByUUID(std::string_view uuid) {
  return QueryOne<Payment>(*db_, kGetPaymentByUUID, uuid);
}

Result<Payment> Queries::GetPaymentByAppointment(std::string_view appointment_uuid) {
  return QueryOne<Payment>(*db_, kGetPaymentByAppointment, appointment_uuid);
}

// Has a statement of its own instead of a flag on `GetPaymentByAppointment`, so a change to one
// query leaves the other as it is, and a caller picks by name which set of rows it looks in.
Result<Payment> Queries::GetPaymentByAppointmentIncludingDeleted(
    std::string_view appointment_uuid) {
  return QueryOne<Payment>(*db_, kGetPaymentByAppointmentIncludingDeleted, appointment_uuid);
}

// The search fields reach the statement as they stand in `params`: nothing here works out an index
// query from the search text, so whoever builds the parameters fills those fields first, as
// `SetPatientListSearch` does.
Result<std::vector<ListPaymentsRow>> Queries::ListPayments(const ListPaymentsParams& params) {
  return QueryMany<ListPaymentsRow>(*db_, kListPayments, params);
}

// A separate call with its own parameter type, so nothing here holds its filters equal to those of
// `ListPayments`: the caller gives both the same ones, or the total will not fit the page. The
// single column is read straight into an integer, with no row struct.
Result<std::int64_t> Queries::CountPayments(const CountPaymentsParams& params) {
  return QueryOne<std::int64_t>(*db_, kCountPayments, params);
}

Result<std::int64_t> Queries::CountPaymentsInYear(const CountPaymentsInYearParams& params) {
  return QueryOne<std::int64_t>(*db_, kCountPaymentsInYear, params);
}

// A write run through `QueryOne` and not `Exec`, because the statement yields the row it wrote:
// the caller gets the stored `Payment` without a second read. The updates below work the same way.
Result<Payment> Queries::CreatePayment(const CreatePaymentParams& params) {
  return QueryOne<Payment>(*db_, kCreatePayment, params);
}

Result<Payment> Queries::UpdatePaymentHeader(const UpdatePaymentHeaderParams& params) {
  return QueryOne<Payment>(*db_, kUpdatePaymentHeader, params);
}

Result<Payment> Queries::UpdatePaymentStatus(const UpdatePaymentStatusParams& params) {
  return QueryOne<Payment>(*db_, kUpdatePaymentStatus, params);
}

Result<Payment> Queries::SetPaymentTerminal(const SetPaymentTerminalParams& params) {
  return QueryOne<Payment>(*db_, kSetPaymentTerminal, params);
}

Result<Payment> Queries::UpdatePaymentDiscount(const UpdatePaymentDiscountParams& params) {
  return QueryOne<Payment>(*db_, kUpdatePaymentDiscount, params);
}

Result<Payment> Queries::UpdateInsurerClaim(const UpdateInsurerClaimParams& params) {
  return QueryOne<Payment>(*db_, kUpdateInsurerClaim, params);
}

// Runs the payment's statement alone; line items and transactions have their own soft deletions,
// which this method does not call.
Result<Payment> Queries::SoftDeletePayment(std::string_view uuid) {
  return QueryOne<Payment>(*db_, kSoftDeletePayment, uuid);
}

Result<Payment> Queries::ReopenPayment(const ReopenPaymentParams& params) {
  return QueryOne<Payment>(*db_, kReopenPayment, params);
}

Result<PaymentTransaction> Queries::UpsertPaymentTransaction(
    const UpsertPaymentTransactionParams& params) {
  return QueryOne<PaymentTransaction>(*db_, kUpsertPaymentTransaction, params);
}

// The result is read as an ordinary `PaymentTransaction`, the same row type as the upsert above,
// so both share one column list and a new column has to appear in the output of both statements.
Result<PaymentTransaction> Queries::CreateTransactionReversal(
    const CreateTransactionReversalParams& params) {
  return QueryOne<PaymentTransaction>(*db_, kCreateTransactionReversal, params);
}

Result<PaymentTransaction> Queries::GetPaymentTransactionByUUID(std::string_view uuid) {
  return QueryOne<PaymentTransaction>(*db_, kGetPaymentTransactionByUUID, uuid);
}

Result<std::vector<PaymentTransaction>> Queries::ListPaymentTransactions(
    std::string_view payment_uuid) {
  return QueryMany<PaymentTransaction>(*db_, kListPaymentTransactions, payment_uuid);
}

Result<PaymentTransaction> Queries::SoftDeletePaymentTransaction(std::string_view uuid) {
  return QueryOne<PaymentTransaction>(*db_, kSoftDeletePaymentTransaction, uuid);
}

// The sum is read as a 64-bit integer, so the statement has to yield a whole number, not a real.
Result<std::int64_t> Queries::SumPaymentTransactions(std::string_view payment_uuid) {
  return QueryOne<std::int64_t>(*db_, kSumPaymentTransactions, payment_uuid);
}

// The optional is handed over as it is: an absent uuid is not turned into an empty string here,
// which would be a different value to compare with. The registry entry names the same optional
// type.
Result<bool> Queries::IsTransactionReversed(const std::optional<std::string>& transaction_uuid) {
  return QueryOne<bool>(*db_, kIsTransactionReversed, transaction_uuid);
}

Result<PaymentTransaction> Queries::GetReversalTransaction(
    const std::optional<std::string>& transaction_uuid) {
  return QueryOne<PaymentTransaction>(*db_, kGetReversalTransaction, transaction_uuid);
}

Result<std::vector<PaymentTransaction>> Queries::ListReversableTransactions(
    std::string_view payment_uuid) {
  return QueryMany<PaymentTransaction>(*db_, kListReversableTransactions, payment_uuid);
}

Result<PaymentLineItem> Queries::CreatePaymentLineItem(const CreatePaymentLineItemParams& params) {
  return QueryOne<PaymentLineItem>(*db_, kCreatePaymentLineItem, params);
}

Result<std::vector<PaymentLineItem>> Queries::ListPaymentLineItems(std::string_view payment_uuid) {
  return QueryMany<PaymentLineItem>(*db_, kListPaymentLineItems, payment_uuid);
}

// `Exec` gives no row to return, so success is a bare `Ok()`: the caller learns that the statement
// ran, not whether it found any line item. An error leaves early through the macro.
Status Queries::SoftDeletePaymentLineItems(std::string_view payment_uuid) {
  NV_RETURN_IF_ERROR(Exec(*db_, kSoftDeletePaymentLineItems, payment_uuid));
  return Ok();
}

Result<PaymentRevision> Queries::CreatePaymentRevision(const CreatePaymentRevisionParams& params) {
  return QueryOne<PaymentRevision>(*db_, kCreatePaymentRevision, params);
}

Result<std::vector<PaymentRevision>> Queries::ListPaymentRevisions(std::string_view payment_uuid) {
  return QueryMany<PaymentRevision>(*db_, kListPaymentRevisions, payment_uuid);
}

Result<GetPaymentTotalsRow> Queries::GetPaymentTotals(const GetPaymentTotalsParams& params) {
  return QueryOne<GetPaymentTotalsRow>(*db_, kGetPaymentTotals, params);
}

// Takes no parameters, so none are passed to `QueryMany`; the registry states this as `None` in
// the parameter position.
Result<std::vector<ListPaymentsWithStaleStatusRow>> Queries::ListPaymentsWithStaleStatus() {
  return QueryMany<ListPaymentsWithStaleStatusRow>(*db_, kListPaymentsWithStaleStatus);
}

// Adds to the end of `out` and leaves what is already there, so several such functions can fill
// one list. The kind follows the helper the method uses: `kOne` for `QueryOne`, `kMany` for
// `QueryMany`, `kExec` for `Exec`. A new statement needs an entry here as well as its method,
// since neither is derived from the other.
void AppendPaymentStatements(std::vector<StatementInfo>& out) {
  using K = StatementKind;
  using S = std::string;
  // The row type comes first, the parameters second. `S` stands for a single text parameter, which
  // the method itself takes as a `string_view`.
  out.push_back(Describe<Payment, S>(kGetPaymentByUUID, K::kOne));
  out.push_back(Describe<Payment, S>(kGetPaymentByAppointment, K::kOne));
  out.push_back(Describe<ListPaymentsRow, ListPaymentsParams>(kListPayments, K::kMany));
  out.push_back(Describe<std::int64_t, CountPaymentsParams>(kCountPayments, K::kOne));
  out.push_back(Describe<std::int64_t, CountPaymentsInYearParams>(kCountPaymentsInYear, K::kOne));
  out.push_back(Describe<Payment, CreatePaymentParams>(kCreatePayment, K::kOne));
  out.push_back(Describe<Payment, UpdatePaymentHeaderParams>(kUpdatePaymentHeader, K::kOne));
  out.push_back(Describe<Payment, UpdatePaymentStatusParams>(kUpdatePaymentStatus, K::kOne));
  out.push_back(Describe<Payment, SetPaymentTerminalParams>(kSetPaymentTerminal, K::kOne));
  out.push_back(Describe<Payment, UpdatePaymentDiscountParams>(kUpdatePaymentDiscount, K::kOne));
  out.push_back(Describe<Payment, UpdateInsurerClaimParams>(kUpdateInsurerClaim, K::kOne));
  out.push_back(Describe<Payment, S>(kSoftDeletePayment, K::kOne));
  out.push_back(Describe<PaymentTransaction, UpsertPaymentTransactionParams>(
      kUpsertPaymentTransaction, K::kOne));
  out.push_back(Describe<PaymentTransaction, CreateTransactionReversalParams>(
      kCreateTransactionReversal, K::kOne));
  out.push_back(Describe<PaymentTransaction, S>(kGetPaymentTransactionByUUID, K::kOne));
  out.push_back(Describe<PaymentTransaction, S>(kListPaymentTransactions, K::kMany));
  out.push_back(Describe<PaymentTransaction, S>(kSoftDeletePaymentTransaction, K::kOne));
  out.push_back(Describe<std::int64_t, S>(kSumPaymentTransactions, K::kOne));
  out.push_back(Describe<bool, std::optional<S>>(kIsTransactionReversed, K::kOne));
  out.push_back(Describe<PaymentTransaction, std::optional<S>>(kGetReversalTransaction, K::kOne));
  out.push_back(Describe<PaymentTransaction, S>(kListReversableTransactions, K::kMany));
  out.push_back(
      Describe<PaymentLineItem, CreatePaymentLineItemParams>(kCreatePaymentLineItem, K::kOne));
  out.push_back(Describe<PaymentLineItem, S>(kListPaymentLineItems, K::kMany));
  // `None` as the row type: the statement returns no columns to check or read.
  out.push_back(Describe<None, S>(kSoftDeletePaymentLineItems, K::kExec));
  out.push_back(
      Describe<PaymentRevision, CreatePaymentRevisionParams>(kCreatePaymentRevision, K::kOne));
  out.push_back(Describe<PaymentRevision, S>(kListPaymentRevisions, K::kMany));
  out.push_back(Describe<GetPaymentTotalsRow, GetPaymentTotalsParams>(kGetPaymentTotals, K::kOne));
  out.push_back(
      Describe<ListPaymentsWithStaleStatusRow, None>(kListPaymentsWithStaleStatus, K::kMany));
  out.push_back(Describe<Payment, S>(kGetPaymentByAppointmentIncludingDeleted, K::kOne));
  out.push_back(Describe<Payment, ReopenPaymentParams>(kReopenPayment, K::kOne));
}

}  // namespace norvessa::models
