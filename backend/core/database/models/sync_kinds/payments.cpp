/*
 * Runs the payment sync statements and describes them for the registry, returning their results
 * and errors to the caller unchanged.
 */
#include "core/database/models/sync_kinds/payments.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::vector<Payment>> ListPaymentsChangedSince(Dbtx& db, const ChangedSinceParams& params) {
  return QueryMany<Payment>(db, kListPaymentsChangedSince, params);
}

Result<Payment> GetPaymentForSync(Dbtx& db, std::string_view uuid) {
  return QueryOne<Payment>(db, kGetPaymentForSync, uuid);
}

// An error here may mean that the stored copy was kept or that a unique column clashed, so callers
// must not treat each failure as a refused older copy.
Result<Payment> ApplySyncedPayment(Dbtx& db, const ApplySyncedPaymentParams& params) {
  return QueryOne<Payment>(db, kApplySyncedPayment, params);
}

// Row type, parameter type and kind must agree with the calls above.
void AppendSyncPaymentStatements(std::vector<StatementInfo>& out) {
  out.push_back(
      Describe<Payment, ChangedSinceParams>(kListPaymentsChangedSince, StatementKind::kMany));
  out.push_back(Describe<Payment, std::string>(kGetPaymentForSync, StatementKind::kOne));
  out.push_back(
      Describe<Payment, ApplySyncedPaymentParams>(kApplySyncedPayment, StatementKind::kOne));
}

}  // namespace norvessa::models
