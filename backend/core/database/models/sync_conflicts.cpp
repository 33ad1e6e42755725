#include "core/database/models/sync_conflicts.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

Result<SyncConflict> CreateSyncConflict(Dbtx& db, const CreateSyncConflictParams& params) {
  return QueryOne<SyncConflict>(db, kCreateSyncConflict, params);
}

Result<bool> OpenSyncConflictExists(Dbtx& db, const OpenSyncConflictExistsParams& params) {
  NV_ASSIGN_OR_RETURN(std::int64_t found,
                      QueryOne<std::int64_t>(db, kOpenSyncConflictExists, params));
  return found != 0;
}

void AppendSyncConflictStatements(std::vector<StatementInfo>& out) {
  out.push_back(
      Describe<SyncConflict, CreateSyncConflictParams>(kCreateSyncConflict, StatementKind::kOne));
  out.push_back(Describe<std::int64_t, OpenSyncConflictExistsParams>(kOpenSyncConflictExists,
                                                                     StatementKind::kOne));
}

}  // namespace norvessa::models
