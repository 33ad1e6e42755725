#pragma once

// The deletion records' change feed and apply statement, and the statements that carry a
// pulled record out on the table it names. Rows whose id is made from their content come
// back under the same id when they are made again: their statements remove a row only when
// its time is not later than the record's deletion, so an older removal never takes a newer
// row with it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/fields.h"
#include "core/database/models/query.h"
#include "core/database/models/sync_deletions.h"
#include "core/database/models/sync_kinds/feed.h"

namespace norvessa::models {

struct ApplySyncedSyncDeletionParams {
  std::string EntityType;
  std::string EntityUuid;
  std::string DeletedAt;
  std::string CreatedAt;
  template <class = void>
  auto Fields() const {
    return Tie(EntityType, EntityUuid, DeletedAt, CreatedAt);
  }
};

struct GetSyncDeletionParams {
  std::string EntityType;
  std::string EntityUuid;
  template <class = void>
  auto Fields() const {
    return Tie(EntityType, EntityUuid);
  }
};

// A row by its uuid, removed when made at or before `DeletedAt`.
struct DeleteByUuidUpToParams {
  std::string Uuid;
  std::string DeletedAt;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, DeletedAt);
  }
};

// A practitioner-drug link by its pair, removed when its time is at or before `DeletedAt`.
struct DeleteLinkUpToParams {
  std::string PractitionerUuid;
  std::string DrugUuid;
  std::string DeletedAt;
  template <class = void>
  auto Fields() const {
    return Tie(PractitionerUuid, DrugUuid, DeletedAt);
  }
};

#define NV_SYNC_DELETION_COLUMNS "id, entity_type, entity_uuid, deleted_at, created_at"

inline constexpr std::string_view kListSyncDeletionsChangedSince =
    "-- name: ListSyncDeletionsChangedSince :many\n"
    "SELECT " NV_SYNC_DELETION_COLUMNS
    " FROM sync_deletions WHERE (created_at, id) > (?1, ?2) ORDER BY created_at, id LIMIT ?3";

// A pulled record is kept as the cloud has it; a record already here gives way only to a
// later removal of the same entity.
inline constexpr std::string_view kApplySyncedSyncDeletion =
    "-- name: ApplySyncedSyncDeletion :one\n"
    "INSERT INTO sync_deletions (entity_type, entity_uuid, deleted_at, created_at)\n"
    "VALUES (?1, ?2, ?3, ?4)\n"
    "ON CONFLICT (entity_type, entity_uuid) DO UPDATE SET\n"
    "  deleted_at = excluded.deleted_at,\n"
    "  created_at = excluded.created_at\n"
    "WHERE excluded.deleted_at > sync_deletions.deleted_at\n"
    "RETURNING " NV_SYNC_DELETION_COLUMNS;

inline constexpr std::string_view kGetSyncDeletion =
    "-- name: GetSyncDeletion :one\n"
    "SELECT " NV_SYNC_DELETION_COLUMNS
    " FROM sync_deletions WHERE entity_type = ?1 AND entity_uuid = ?2";

#undef NV_SYNC_DELETION_COLUMNS

inline constexpr std::string_view kDeletePaymentRevisionByUUID =
    "-- name: DeletePaymentRevisionByUUID :exec\n"
    "DELETE FROM payment_revisions WHERE uuid = ?";

inline constexpr std::string_view kDeleteRoleNavAccessUpTo =
    "-- name: DeleteRoleNavAccessUpTo :exec\n"
    "DELETE FROM role_nav_access WHERE uuid = ?1 AND created_at <= ?2";

inline constexpr std::string_view kDeletePractitionerDrugFavoriteUpTo =
    "-- name: DeletePractitionerDrugFavoriteUpTo :exec\n"
    "DELETE FROM practitioner_drug_favorites\n"
    "WHERE practitioner_uuid = ?1 AND drug_uuid = ?2 AND created_at <= ?3";

inline constexpr std::string_view kDeletePractitionerDrugUsageUpTo =
    "-- name: DeletePractitionerDrugUsageUpTo :exec\n"
    "DELETE FROM practitioner_drug_usage\n"
    "WHERE practitioner_uuid = ?1 AND drug_uuid = ?2 AND updated_at <= ?3";

Result<std::vector<SyncDeletion>> ListSyncDeletionsChangedSince(Dbtx& db,
                                                                const ChangedSinceParams& params);
// The record as written; the no-rows error when the stored record kept its place.
Result<SyncDeletion> ApplySyncedSyncDeletion(Dbtx& db, const ApplySyncedSyncDeletionParams& params);
// The no-rows error when the entity has no record.
Result<SyncDeletion> GetSyncDeletion(Dbtx& db, const GetSyncDeletionParams& params);

Status DeletePaymentRevisionByUUID(Dbtx& db, std::string_view uuid);
Status DeleteRoleNavAccessUpTo(Dbtx& db, const DeleteByUuidUpToParams& params);
Status DeletePractitionerDrugFavoriteUpTo(Dbtx& db, const DeleteLinkUpToParams& params);
Status DeletePractitionerDrugUsageUpTo(Dbtx& db, const DeleteLinkUpToParams& params);

}  // namespace norvessa::models
