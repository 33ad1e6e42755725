/*
 * Runs the payment transaction sync statements and describes them for the registry, with the
 * conflict rule left wholly to the SQL, so no function here compares timestamps itself.
 */
#include "core/database/models/sync_kinds/payment_transactions.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::vector<PaymentTransaction>> ListPaymentTransactionsChangedSince(
    Dbtx& db, const ChangedSinceParams& params) {
  return QueryMany<PaymentTransaction>(db, kListPaymentTransactionsChangedSince, params);
}

// Looks up by uuid since the numeric id belongs to the local table; an unknown uuid gives the
// no-rows error.
Result<PaymentTransaction> GetPaymentTransactionForSync(Dbtx& db, std::string_view uuid) {
  return QueryOne<PaymentTransaction>(db, kGetPaymentTransactionForSync, uuid);
}

Result<PaymentTransaction> ApplySyncedPaymentTransaction(
    Dbtx& db, const ApplySyncedPaymentTransactionParams& params) {
  return QueryOne<PaymentTransaction>(db, kApplySyncedPaymentTransaction, params);
}

// The lookup is described with std::string though it is called with a string_view; both stand for
// its one text parameter.
void AppendSyncPaymentTransactionStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<PaymentTransaction, ChangedSinceParams>(
      kListPaymentTransactionsChangedSince, StatementKind::kMany));
  out.push_back(Describe<PaymentTransaction, std::string>(kGetPaymentTransactionForSync,
                                                          StatementKind::kOne));
  out.push_back(Describe<PaymentTransaction, ApplySyncedPaymentTransactionParams>(
      kApplySyncedPaymentTransaction, StatementKind::kOne));
}

}  // namespace norvessa::models
