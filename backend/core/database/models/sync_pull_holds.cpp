/*
 * Runs the statements on held pull records over the caller's connection. A hold is keyed by entity
 * type and id: a failed apply upserts it, further failed tries add to its counts, and it is
 * removed by key. Its count of caught-up tries, set against a caller's threshold, decides whether
 * it is listed as failed or counted as waiting.
 */
#include "core/database/models/sync_pull_holds.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

// For a hold at tries 4 and caught-up tries 2, the same record time with CaughtUp 1 gives 5 and 3,
// while a later one with CaughtUp 0 gives 1 and 0. An older version changes nothing and still
// returns Ok.
Status UpsertSyncPullHold(Dbtx& db, const UpsertSyncPullHoldParams& params) {
  NV_RETURN_IF_ERROR(Exec(db, kUpsertSyncPullHold, params));
  return Ok();
}

Status RecordSyncPullHoldTry(Dbtx& db, const RecordSyncPullHoldTryParams& params) {
  NV_RETURN_IF_ERROR(Exec(db, kRecordSyncPullHoldTry, params));
  return Ok();
}

// A Limit left at 0 lists nothing; SQLite takes a negative one as no limit.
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

// The update matches on the key alone, so a hold whose count is already 0 still gives true.
Result<bool> ResetSyncPullHold(Dbtx& db, const SyncPullHoldKey& key) {
  NV_ASSIGN_OR_RETURN(ExecResult r, Exec(db, kResetSyncPullHold, key));
  return r.rows_affected > 0;
}

// Pass the same threshold here and to CountWaitingSyncPullHolds: with 3, a hold at 3 is listed
// here and one at 2 is counted there, so none is missed or counted twice.
Result<std::vector<FailedSyncPullHold>> ListFailedSyncPullHolds(Dbtx& db,
                                                                std::int64_t min_caught_up_tries) {
  return QueryMany<FailedSyncPullHold>(db, kListFailedSyncPullHolds, min_caught_up_tries);
}

Result<std::int64_t> CountWaitingSyncPullHolds(Dbtx& db, std::int64_t min_caught_up_tries) {
  return QueryOne<std::int64_t>(db, kCountWaitingSyncPullHolds, min_caught_up_tries);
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
  out.push_back(Describe<FailedSyncPullHold, std::int64_t>(kListFailedSyncPullHolds,
                                                           StatementKind::kMany));
  out.push_back(
      Describe<std::int64_t, std::int64_t>(kCountWaitingSyncPullHolds, StatementKind::kOne));
}

}  // namespace norvessa::models
