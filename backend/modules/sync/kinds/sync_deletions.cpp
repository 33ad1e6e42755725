/*
 * Carries the records of deleted entities to and from the wire and repeats pulled deletions on
 * this database. A record's wire id is derived from its entity type and uuid, in the outgoing row
 * and in Sent alike, so both name it the same way. Coming in, that id is not read: the type and
 * uuid pair identifies the record. CarryOut runs after Write on the same record.
 */
#include "modules/sync/kinds/sync_deletions.h"

#include "core/helpers/timestamps.h"
#include "modules/sync/deletions.h"

namespace norvessa::sync {

using SyncDeletionsTraits = KindTraits<kinds::SyncDeletions>;

wire::SyncDeletionRow syncDeletionToRow(const models::SyncDeletion& record) {
  // Filled by position: the values must keep the field order of SyncDeletionRow, where the two
  // times stand side by side.
  return wire::SyncDeletionRow{wire::DeletionRecordId(record.EntityType, record.EntityUuid),
                               record.EntityType, record.EntityUuid, record.DeletedAt,
                               record.CreatedAt};
}

Result<models::ApplySyncedSyncDeletionParams> rowToApplySyncedSyncDeletionParams(
    const wire::SyncDeletionRow& row) {
  models::ApplySyncedSyncDeletionParams p;
  p.EntityType = row.entityType;
  p.EntityUuid = row.entityId;
  // A deletion's time is required here, so an empty one fails the record instead of becoming NULL.
  NV_ASSIGN_OR_RETURN(p.DeletedAt, helpers::NormalizeISOTimestamp(row.deletedAt));
  NV_ASSIGN_OR_RETURN(p.CreatedAt, helpers::NormalizeISOTimestamp(row.createdAt));
  return p;
}

Result<std::vector<models::SyncDeletion>> SyncDeletionsTraits::Feed(models::Queries& q,
                                                                    const PushCursor& after,
                                                                    std::int64_t limit) {
  return models::ListSyncDeletionsChangedSince(q.db(), {after.time, after.row, limit});
}

SentRow SyncDeletionsTraits::Sent(const models::SyncDeletion& row) {
  // CreatedAt takes the place that UpdatedAt has in other kinds, so the cursor moves by creation
  // time.
  return SentRow{wire::DeletionRecordId(row.EntityType, row.EntityUuid), row.CreatedAt, row.ID};
}

Result<wire::SyncDeletionRow> SyncDeletionsTraits::ToWire(models::Queries&,
                                                          const models::SyncDeletion& row) {
  return syncDeletionToRow(row);
}

Result<models::ApplySyncedSyncDeletionParams> SyncDeletionsTraits::FromWire(
    models::Queries&, const wire::SyncDeletionRow& record) {
  return rowToApplySyncedSyncDeletionParams(record);
}

Status SyncDeletionsTraits::Write(models::Queries& q,
                                  const models::ApplySyncedSyncDeletionParams& params) {
  NV_RETURN_IF_ERROR(models::ApplySyncedSyncDeletion(q.db(), params));
  return Ok();
}

Result<models::SyncDeletion> SyncDeletionsTraits::ReadLocal(models::Queries& q,
                                                            const wire::SyncDeletionRow& record) {
  return models::GetSyncDeletion(q.db(), {record.entityType, record.entityId});
}

Status SyncDeletionsTraits::CarryOut(models::Queries& q, const wire::SyncDeletionRow& record) {
  // Converted already by the write that came before.
  NV_ASSIGN_OR_RETURN(std::string deleted_at, helpers::NormalizeISOTimestamp(record.deletedAt));
  // Passes the normalized time, equal to the one the stored record got, not the text received.
  return applyEntityDeletion(q, record.entityType, record.entityId, deleted_at);
}

}  // namespace norvessa::sync
