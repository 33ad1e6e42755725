/*
 * Runs the payment revision sync statements and describes them for the registry; as the apply only
 * inserts, this kind has no path here that changes a stored revision.
 */
#include "core/database/models/sync_kinds/payment_revisions.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::vector<PaymentRevision>> ListPaymentRevisionsChangedSince(
    Dbtx& db, const ChangedSinceParams& params) {
  return QueryMany<PaymentRevision>(db, kListPaymentRevisionsChangedSince, params);
}

Result<PaymentRevision> GetPaymentRevisionForSync(Dbtx& db, std::string_view uuid) {
  return QueryOne<PaymentRevision>(db, kGetPaymentRevisionForSync, uuid);
}

// The statement returns a row only when it inserted one, so a repeated apply of the same revision
// ends in the no-rows error and callers must tell that from a real failure.
Result<PaymentRevision> ApplySyncedPaymentRevision(Dbtx& db,
                                                   const ApplySyncedPaymentRevisionParams& params) {
  return QueryOne<PaymentRevision>(db, kApplySyncedPaymentRevision, params);
}

// Each description repeats the row and parameter types of its query above.
void AppendSyncPaymentRevisionStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<PaymentRevision, ChangedSinceParams>(kListPaymentRevisionsChangedSince,
                                                              StatementKind::kMany));
  out.push_back(
      Describe<PaymentRevision, std::string>(kGetPaymentRevisionForSync, StatementKind::kOne));
  out.push_back(Describe<PaymentRevision, ApplySyncedPaymentRevisionParams>(
      kApplySyncedPaymentRevision, StatementKind::kOne));
}

}  // namespace norvessa::models
