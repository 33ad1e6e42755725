/*
 * Runs the line item sync statements declared in the header and describes them for the statement
 * registry, so each statement's text, row type and parameter type are paired here twice, once in a
 * query and once in a description.
 */
#include "core/database/models/sync_kinds/payment_line_items.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::vector<PaymentLineItem>> ListPaymentLineItemsChangedSince(
    Dbtx& db, const ChangedSinceParams& params) {
  return QueryMany<PaymentLineItem>(db, kListPaymentLineItemsChangedSince, params);
}

Result<PaymentLineItem> GetPaymentLineItemForSync(Dbtx& db, std::string_view uuid) {
  return QueryOne<PaymentLineItem>(db, kGetPaymentLineItemForSync, uuid);
}

// QueryOne fits a write because the statement returns the row it wrote; an older incoming copy
// returns none, which becomes the no-rows error.
Result<PaymentLineItem> ApplySyncedPaymentLineItem(Dbtx& db,
                                                   const ApplySyncedPaymentLineItemParams& params) {
  return QueryOne<PaymentLineItem>(db, kApplySyncedPaymentLineItem, params);
}

// A changed row or parameter type must be changed both here and in the call above.
void AppendSyncPaymentLineItemStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<PaymentLineItem, ChangedSinceParams>(kListPaymentLineItemsChangedSince,
                                                              StatementKind::kMany));
  out.push_back(
      Describe<PaymentLineItem, std::string>(kGetPaymentLineItemForSync, StatementKind::kOne));
  out.push_back(Describe<PaymentLineItem, ApplySyncedPaymentLineItemParams>(
      kApplySyncedPaymentLineItem, StatementKind::kOne));
}

}  // namespace norvessa::models
