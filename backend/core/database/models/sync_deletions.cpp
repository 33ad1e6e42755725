#include "core/database/models/sync_deletions.h"

#include "core/database/models/queries.h"
#include "core/database/models/registry.h"

namespace norvessa::models {

Status Queries::CreateSyncDeletion(const CreateSyncDeletionParams& params) {
  NV_RETURN_IF_ERROR(Exec(*db_, kCreateSyncDeletion, params));
  return Ok();
}

void AppendSyncDeletionStatements(std::vector<StatementInfo>& out) {
  out.push_back(
      Describe<None, CreateSyncDeletionParams>(kCreateSyncDeletion, StatementKind::kExec));
}

}  // namespace norvessa::models
