/*
 * Runs the convention feed and upsert and lists both statements with their types. The feed yields
 * many rows, the upsert at most one.
 */
#include "core/database/models/sync_kinds/conventions.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::vector<Convention>> ListConventionsChangedSince(Dbtx& db,
                                                            const ChangedSinceParams& params) {
  return QueryMany<Convention>(db, kListConventionsChangedSince, params);
}

Result<Convention> ApplySyncedConvention(Dbtx& db, const ApplySyncedConventionParams& params) {
  return QueryOne<Convention>(db, kApplySyncedConvention, params);
}

// Each entry repeats the row and parameter types of its function above, so a change to one has to
// be made in both.
void AppendSyncConventionStatements(std::vector<StatementInfo>& out) {
  out.push_back(
      Describe<Convention, ChangedSinceParams>(kListConventionsChangedSince, StatementKind::kMany));
  out.push_back(Describe<Convention, ApplySyncedConventionParams>(kApplySyncedConvention,
                                                                  StatementKind::kOne));
}

}  // namespace norvessa::models
