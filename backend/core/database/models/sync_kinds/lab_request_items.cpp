/*
 * Binds the three sync statements for laboratory request items to typed calls, and lists them for
 * the statement catalogue. The calls run on the Dbtx passed in, so the caller decides which of
 * them commit together.
 */
#include "core/database/models/sync_kinds/lab_request_items.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::vector<LabRequestItem>> ListLabRequestItemsChangedSince(
    Dbtx& db, const ChangedSinceParams& params) {
  return QueryMany<LabRequestItem>(db, kListLabRequestItemsChangedSince, params);
}

Result<LabRequestItem> GetLabRequestItemForSync(Dbtx& db, std::string_view uuid) {
  return QueryOne<LabRequestItem>(db, kGetLabRequestItemForSync, uuid);
}

Result<LabRequestItem> ApplySyncedLabRequestItem(Dbtx& db,
                                                 const ApplySyncedLabRequestItemParams& params) {
  // A single-row query serves an upsert because RETURNING yields the row it wrote, and nothing
  // when the stored copy wins.
  return QueryOne<LabRequestItem>(db, kApplySyncedLabRequestItem, params);
}

void AppendSyncLabRequestItemStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<LabRequestItem, ChangedSinceParams>(kListLabRequestItemsChangedSince,
                                                             StatementKind::kMany));
  out.push_back(
      Describe<LabRequestItem, std::string>(kGetLabRequestItemForSync, StatementKind::kOne));
  out.push_back(Describe<LabRequestItem, ApplySyncedLabRequestItemParams>(
      kApplySyncedLabRequestItem, StatementKind::kOne));
}

}  // namespace norvessa::models
