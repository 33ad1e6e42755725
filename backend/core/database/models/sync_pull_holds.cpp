#include "core/database/models/sync_pull_holds.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

Status UpsertSyncPullHold(Dbtx& db, const UpsertSyncPullHoldParams& params) {
  NV_RETURN_IF_ERROR(Exec(db, kUpsertSyncPullHold, params));
  return Ok();
}

Status RecordSyncPullHoldTry(Dbtx& db, const RecordSyncPullHoldTryParams& params) {
  NV_RETURN_IF_ERROR(Exec(db, kRecordSyncPullHoldTry, params));
  return Ok();
}

Result<std::vector<SyncPullHold>> ListSyncPullHoldsToTry(
    Dbtx& db, const ListSyncPullHoldsToTryParams& params) {
  return QueryMany<SyncPullHold>(db, kListSyncPullHoldsToTry, params);
}

Result<std::vector<SyncPullHold>> ListSyncPullHolds(Dbtx& db) {
  return QueryMany<SyncPullHold>(db, kListSyncPullHolds);
}

Status DeleteSyncPullHold(Dbtx& db, const SyncPullHoldKey& key) {
  NV_RETURN_IF_ERROR(Exec(db, kDeleteSyncPullHold, key));
  return Ok();
}

Status ResetSyncPullHold(Dbtx& db, const SyncPullHoldKey& key) {
  NV_RETURN_IF_ERROR(Exec(db, kResetSyncPullHold, key));
  return Ok();
}

void AppendSyncPullHoldStatements(std::vector<StatementInfo>& out) {
  out.push_back(
      Describe<None, UpsertSyncPullHoldParams>(kUpsertSyncPullHold, StatementKind::kExec));
  out.push_back(
      Describe<None, RecordSyncPullHoldTryParams>(kRecordSyncPullHoldTry, StatementKind::kExec));
  out.push_back(Describe<SyncPullHold, ListSyncPullHoldsToTryParams>(kListSyncPullHoldsToTry,
                                                                     StatementKind::kMany));
  out.push_back(Describe<SyncPullHold, None>(kListSyncPullHolds, StatementKind::kMany));
  out.push_back(Describe<None, SyncPullHoldKey>(kDeleteSyncPullHold, StatementKind::kExec));
  out.push_back(Describe<None, SyncPullHoldKey>(kResetSyncPullHold, StatementKind::kExec));
}

}  // namespace norvessa::models
