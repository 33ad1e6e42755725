/*
 * Runs the feed and the upsert for manual drugs and lists both statements with their types. The
 * rule that leaves catalogue drugs alone lives in the SQL, not in these functions.
 */
#include "core/database/models/sync_kinds/drugs.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::vector<Drug>> ListDrugsChangedSince(Dbtx& db, const ChangedSinceParams& params) {
  return QueryMany<Drug>(db, kListDrugsChangedSince, params);
}

Result<Drug> ApplySyncedDrug(Dbtx& db, const ApplySyncedDrugParams& params) {
  return QueryOne<Drug>(db, kApplySyncedDrug, params);
}

void AppendSyncDrugStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<Drug, ChangedSinceParams>(kListDrugsChangedSince, StatementKind::kMany));
  out.push_back(Describe<Drug, ApplySyncedDrugParams>(kApplySyncedDrug, StatementKind::kOne));
}

}  // namespace norvessa::models
