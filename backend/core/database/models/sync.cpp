#include "core/database/models/sync.h"

#include "core/database/models/queries.h"
#include "core/database/models/registry.h"

namespace norvessa::models {

Result<SyncState> Queries::GetSyncState(std::string_view entity_type) {
  return QueryOne<SyncState>(*db_, kGetSyncState, entity_type);
}

Result<SyncState> Queries::UpsertSyncState(const UpsertSyncStateParams& params) {
  return QueryOne<SyncState>(*db_, kUpsertSyncState, params);
}

Result<std::int64_t> Queries::CountSyncQuarantineForEntity(std::string_view entity_type) {
  return QueryOne<std::int64_t>(*db_, kCountSyncQuarantineForEntity, entity_type);
}

Result<std::vector<SyncQuarantine>> Queries::ListSyncQuarantine() {
  return QueryMany<SyncQuarantine>(*db_, kListSyncQuarantine);
}

Status Queries::UpsertSyncQuarantine(const UpsertSyncQuarantineParams& params) {
  NV_RETURN_IF_ERROR(Exec(*db_, kUpsertSyncQuarantine, params));
  return Ok();
}

Status Queries::DeleteSyncQuarantine(const DeleteSyncQuarantineParams& params) {
  NV_RETURN_IF_ERROR(Exec(*db_, kDeleteSyncQuarantine, params));
  return Ok();
}

void AppendSyncStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<SyncState, std::string>(kGetSyncState, StatementKind::kOne));
  out.push_back(Describe<SyncState, UpsertSyncStateParams>(kUpsertSyncState, StatementKind::kOne));
  out.push_back(Describe<std::int64_t, std::string>(kCountSyncQuarantineForEntity,
                                                   StatementKind::kOne));
  out.push_back(Describe<SyncQuarantine, None>(kListSyncQuarantine, StatementKind::kMany));
  out.push_back(
      Describe<None, UpsertSyncQuarantineParams>(kUpsertSyncQuarantine, StatementKind::kExec));
  out.push_back(
      Describe<None, DeleteSyncQuarantineParams>(kDeleteSyncQuarantine, StatementKind::kExec));
}

}  // namespace norvessa::models
