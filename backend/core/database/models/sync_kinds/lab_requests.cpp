/*
 * Runs the feed, lookup and upsert of laboratory requests on the caller's Dbtx, and describes them
 * for the statement catalogue. Which copy wins is decided in the SQL, not here, so these calls
 * only pass parameters in and rows out.
 */
#include "core/database/models/sync_kinds/lab_requests.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::vector<LabRequest>> ListLabRequestsChangedSince(Dbtx& db,
                                                            const ChangedSinceParams& params) {
  return QueryMany<LabRequest>(db, kListLabRequestsChangedSince, params);
}

Result<LabRequest> GetLabRequestForSync(Dbtx& db, std::string_view uuid) {
  return QueryOne<LabRequest>(db, kGetLabRequestForSync, uuid);
}

Result<LabRequest> ApplySyncedLabRequest(Dbtx& db, const ApplySyncedLabRequestParams& params) {
  return QueryOne<LabRequest>(db, kApplySyncedLabRequest, params);
}

void AppendSyncLabRequestStatements(std::vector<StatementInfo>& out) {
  // The row and parameter types given to Describe must stay the ones used by the calls above, or
  // the catalogue describes a different statement.
  out.push_back(
      Describe<LabRequest, ChangedSinceParams>(kListLabRequestsChangedSince, StatementKind::kMany));
  out.push_back(Describe<LabRequest, std::string>(kGetLabRequestForSync, StatementKind::kOne));
  out.push_back(Describe<LabRequest, ApplySyncedLabRequestParams>(kApplySyncedLabRequest,
                                                                  StatementKind::kOne));
}

}  // namespace norvessa::models
