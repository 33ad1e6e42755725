/*
 * Holds the SQL that synchronises laboratory request items, with the parameters it binds. The feed
 * pages through local rows after a cursor, and the apply statement inserts a record or overwrites
 * an older copy with the same uuid. The lookup reads the copy that a refused record met. All three
 * return one column list, so each result fills a LabRequestItem.
 */
#pragma once

// The lab_request_items kind's change feed and apply statement (one test of a laboratory request,
// with its result).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/fields.h"
#include "core/database/models/lab_requests.h"
#include "core/database/models/query.h"
#include "core/database/models/sync_kinds/feed.h"

namespace norvessa::models {

// Carries a whole record, because an accepted update replaces the stored values: an optional left
// empty clears its column.
struct ApplySyncedLabRequestItemParams {
  std::string Uuid;
  std::string LabRequestUuid;
  std::optional<std::string> ServiceUuid;
  std::string Name;
  std::string Category;
  std::optional<std::string> ResultText;
  std::optional<std::string> ResultUploadUuid;
  std::optional<std::string> ResultedAt;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  AdoptFlag Adopt = 0;
  template <class = void>
  auto Fields() const {
    // This order is the placeholder order: Uuid is ?1, DeletedAt ?11 and Adopt ?12. Two strings
    // swapped here would still compile and land in each other's columns.
    return Tie(Uuid, LabRequestUuid, ServiceUuid, Name, Category, ResultText, ResultUploadUuid,
               ResultedAt, CreatedAt, UpdatedAt, DeletedAt, Adopt);
  }
};

#define NV_SYNC_LAB_REQUEST_ITEM_COLUMNS_                                   \
  "id, uuid, lab_request_uuid, service_uuid, name, category, result_text, " \
  "result_upload_uuid, resulted_at, created_at, updated_at, deleted_at"

// The id breaks ties between equal times, so a page may end in the middle of them. After the
// cursor (T, 7), the row (T, 7) is skipped and (T, 8) is read. Soft-deleted rows are not filtered
// out, so deletions travel too.
inline constexpr std::string_view kListLabRequestItemsChangedSince =
    "-- name: ListLabRequestItemsChangedSince :many\n"
    "SELECT " NV_SYNC_LAB_REQUEST_ITEM_COLUMNS_
    " FROM lab_request_items\n"
    "WHERE (updated_at, id) > (?1, ?2) ORDER BY updated_at, id LIMIT ?3";

// The local id is left out of both the insert and the update, so an existing row keeps its own.
// With a stored time of 10:00, a record of 09:00 is refused, one of 10:00 is written only when ?12
// is 1, and one of 11:00 is written either way.
inline constexpr std::string_view kApplySyncedLabRequestItem =
    "-- name: ApplySyncedLabRequestItem :one\n"
    "INSERT INTO lab_request_items (uuid, lab_request_uuid, service_uuid, name,\n"
    "  category, result_text, result_upload_uuid, resulted_at, created_at, updated_at,\n"
    "  deleted_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)\n"
    "ON CONFLICT (uuid) DO UPDATE SET\n"
    "  lab_request_uuid = excluded.lab_request_uuid,\n"
    "  service_uuid = excluded.service_uuid, name = excluded.name,\n"
    "  category = excluded.category, result_text = excluded.result_text,\n"
    "  result_upload_uuid = excluded.result_upload_uuid,\n"
    "  resulted_at = excluded.resulted_at, created_at = excluded.created_at,\n"
    "  updated_at = excluded.updated_at, deleted_at = excluded.deleted_at\n"
    "WHERE lab_request_items.updated_at < excluded.updated_at\n"
    "   OR (?12 = 1 AND lab_request_items.updated_at = excluded.updated_at)\n"
    "RETURNING " NV_SYNC_LAB_REQUEST_ITEM_COLUMNS_;

// The station's row of a uuid, soft-deleted or not: the copy a pulled record met.
inline constexpr std::string_view kGetLabRequestItemForSync =
    "-- name: GetLabRequestItemForSync :one\n"
    "SELECT " NV_SYNC_LAB_REQUEST_ITEM_COLUMNS_ " FROM lab_request_items WHERE uuid = ?";

#undef NV_SYNC_LAB_REQUEST_ITEM_COLUMNS_

Result<std::vector<LabRequestItem>> ListLabRequestItemsChangedSince(
    Dbtx& db, const ChangedSinceParams& params);
Result<LabRequestItem> GetLabRequestItemForSync(Dbtx& db, std::string_view uuid);
// The written row; the no-rows error when the stored copy kept its place.
Result<LabRequestItem> ApplySyncedLabRequestItem(Dbtx& db,
                                                 const ApplySyncedLabRequestItemParams& params);

}  // namespace norvessa::models
