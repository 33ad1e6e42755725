/*
 * Runs the sync statements for prescription lines: a page of changes, the stored copy of one uuid,
 * and the guarded write of a pulled line. The SQL lives in the header, and QueryMany or QueryOne
 * executes it.
 */
#include "core/database/models/sync_kinds/prescription_items.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::vector<PrescriptionItem>> ListPrescriptionItemsChangedSince(
    Dbtx& db, const ChangedSinceParams& params) {
  return QueryMany<PrescriptionItem>(db, kListPrescriptionItemsChangedSince, params);
}

Result<PrescriptionItem> GetPrescriptionItemForSync(Dbtx& db, std::string_view uuid) {
  return QueryOne<PrescriptionItem>(db, kGetPrescriptionItemForSync, uuid);
}

Result<PrescriptionItem> ApplySyncedPrescriptionItem(
    Dbtx& db, const ApplySyncedPrescriptionItemParams& params) {
  return QueryOne<PrescriptionItem>(db, kApplySyncedPrescriptionItem, params);
}

// Each entry repeats the row and parameter types of its function above. The lookup is described
// with std::string because its only parameter is one text value.
void AppendSyncPrescriptionItemStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<PrescriptionItem, ChangedSinceParams>(kListPrescriptionItemsChangedSince,
                                                               StatementKind::kMany));
  out.push_back(
      Describe<PrescriptionItem, std::string>(kGetPrescriptionItemForSync, StatementKind::kOne));
  out.push_back(Describe<PrescriptionItem, ApplySyncedPrescriptionItemParams>(
      kApplySyncedPrescriptionItem, StatementKind::kOne));
}

}  // namespace norvessa::models
