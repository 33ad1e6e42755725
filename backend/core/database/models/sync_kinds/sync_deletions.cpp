/*
 * Runs the statements for deletion records and for removing the rows those records name. A record
 * is stored or looked up through QueryOne, while the deletes pass on an error or return Ok without
 * a count of removed rows. Nothing here links a record to its delete; the caller picks the
 * function that fits the entity type.
 */
#include "core/database/models/sync_kinds/sync_deletions.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::vector<SyncDeletion>> ListSyncDeletionsChangedSince(Dbtx& db,
                                                                const ChangedSinceParams& params) {
  return QueryMany<SyncDeletion>(db, kListSyncDeletionsChangedSince, params);
}

Result<SyncDeletion> ApplySyncedSyncDeletion(Dbtx& db,
                                             const ApplySyncedSyncDeletionParams& params) {
  return QueryOne<SyncDeletion>(db, kApplySyncedSyncDeletion, params);
}

Result<SyncDeletion> GetSyncDeletion(Dbtx& db, const GetSyncDeletionParams& params) {
  return QueryOne<SyncDeletion>(db, kGetSyncDeletion, params);
}

// Takes no deletion time, unlike the deletes below: the revision goes whatever its age.
Status DeletePaymentRevisionByUUID(Dbtx& db, std::string_view uuid) {
  NV_RETURN_IF_ERROR(Exec(db, kDeletePaymentRevisionByUUID, uuid));
  return Ok();
}

Status DeleteRoleNavAccessUpTo(Dbtx& db, const DeleteByUuidUpToParams& params) {
  NV_RETURN_IF_ERROR(Exec(db, kDeleteRoleNavAccessUpTo, params));
  return Ok();
}

// Compares the link's created_at with the deletion, so a favourite made again afterwards stays.
Status DeletePractitionerDrugFavoriteUpTo(Dbtx& db, const DeleteLinkUpToParams& params) {
  NV_RETURN_IF_ERROR(Exec(db, kDeletePractitionerDrugFavoriteUpTo, params));
  return Ok();
}

// Uses updated_at instead: usage last updated at 10:05 survives a deletion stamped 10:00.
Status DeletePractitionerDrugUsageUpTo(Dbtx& db, const DeleteLinkUpToParams& params) {
  NV_RETURN_IF_ERROR(Exec(db, kDeletePractitionerDrugUsageUpTo, params));
  return Ok();
}

// The deletes are described with None as their row type, as they return no rows.
void AppendSyncDeletionKindStatements(std::vector<StatementInfo>& out) {
  using K = StatementKind;
  out.push_back(
      Describe<SyncDeletion, ChangedSinceParams>(kListSyncDeletionsChangedSince, K::kMany));
  out.push_back(
      Describe<SyncDeletion, ApplySyncedSyncDeletionParams>(kApplySyncedSyncDeletion, K::kOne));
  out.push_back(Describe<SyncDeletion, GetSyncDeletionParams>(kGetSyncDeletion, K::kOne));
  out.push_back(Describe<None, std::string>(kDeletePaymentRevisionByUUID, K::kExec));
  out.push_back(Describe<None, DeleteByUuidUpToParams>(kDeleteRoleNavAccessUpTo, K::kExec));
  out.push_back(
      Describe<None, DeleteLinkUpToParams>(kDeletePractitionerDrugFavoriteUpTo, K::kExec));
  out.push_back(Describe<None, DeleteLinkUpToParams>(kDeletePractitionerDrugUsageUpTo, K::kExec));
}

}  // namespace norvessa::models
