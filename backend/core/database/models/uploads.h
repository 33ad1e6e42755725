#pragma once

// uploads.sql: the uploaded files' row record and their statements.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/database/models/fields.h"

namespace norvessa::models {

struct Upload {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string Filename;
  std::optional<std::string> Url;
  std::optional<std::string> MimeType;
  std::optional<std::int64_t> Size;
  std::string UpdatedAt;
  std::string CreatedAt;

  static constexpr std::array<std::string_view, 8> kColumns{
      "id", "uuid", "filename", "url", "mime_type", "size", "updated_at", "created_at"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, Filename, Url, MimeType, Size, UpdatedAt, CreatedAt);
  }
};

struct CheckUploadExistsParams {
  std::string Filename;
  std::string Uuid;
  template <class = void>
  auto Fields() const {
    return Tie(Filename, Uuid);
  }
};

// CreateUpload and UpsertUploadByFilename.
struct CreateUploadParams {
  std::string Uuid;
  std::string Filename;
  std::optional<std::string> Url;
  std::optional<std::string> MimeType;
  std::optional<std::int64_t> Size;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, Filename, Url, MimeType, Size);
  }
};
using UpsertUploadByFilenameParams = CreateUploadParams;

struct UpdateUploadByFilenameParams {
  std::optional<std::string> Url;
  std::optional<std::string> MimeType;
  std::optional<std::int64_t> Size;
  std::string Filename;
  template <class = void>
  auto Fields() const {
    return Tie(Url, MimeType, Size, Filename);
  }
};

struct MarkUploadAsSyncedParams {
  std::optional<std::string> Url;
  std::string Uuid;
  template <class = void>
  auto Fields() const {
    return Tie(Url, Uuid);
  }
};

struct MarkMultipleUploadsAsSyncedParams {
  std::optional<std::string> Url;
  std::vector<std::string> Uuids;
};

struct ListUploadsWithPaginationParams {
  std::int64_t Limit = 0;
  std::int64_t Offset = 0;
  template <class = void>
  auto Fields() const {
    return Tie(Limit, Offset);
  }
};

#define NV_UPLOAD_COLUMNS "id, uuid, filename, url, mime_type, size, updated_at, created_at"

inline constexpr std::string_view kCheckUploadExists = R"sql(-- name: CheckUploadExists :one
SELECT EXISTS(SELECT 1 FROM uploads WHERE filename = ? OR uuid = ?))sql";

inline constexpr std::string_view kCreateUpload = R"sql(-- name: CreateUpload :one
INSERT INTO uploads (uuid, filename, url, mime_type, size, created_at)
VALUES (?, ?, ?, ?, ?, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
RETURNING )sql" NV_UPLOAD_COLUMNS;

inline constexpr std::string_view kUpsertUploadByFilename =
    R"sql(-- name: UpsertUploadByFilename :one
INSERT INTO uploads (uuid, filename, url, mime_type, size, created_at)
VALUES (?, ?, ?, ?, ?, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
ON CONFLICT (filename) DO UPDATE SET
    url = COALESCE(excluded.url, uploads.url),
    mime_type = COALESCE(excluded.mime_type, uploads.mime_type),
    size = COALESCE(excluded.size, uploads.size),
    updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
RETURNING )sql" NV_UPLOAD_COLUMNS;

inline constexpr std::string_view kUpdateUploadByFilename =
    R"sql(-- name: UpdateUploadByFilename :one
UPDATE uploads SET
    url = ?1,
    mime_type = COALESCE(?2, mime_type),
    size = COALESCE(?3, size),
    updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE filename = ?4
RETURNING )sql" NV_UPLOAD_COLUMNS;

inline constexpr std::string_view kGetUploadByUUID = R"sql(-- name: GetUploadByUUID :one
SELECT )sql" NV_UPLOAD_COLUMNS R"sql( FROM uploads WHERE uuid = ?)sql";

inline constexpr std::string_view kGetUploadByFilename = R"sql(-- name: GetUploadByFilename :one
SELECT )sql" NV_UPLOAD_COLUMNS R"sql( FROM uploads WHERE filename = ?)sql";

inline constexpr std::string_view kMarkUploadAsSynced = R"sql(-- name: MarkUploadAsSynced :one
UPDATE uploads SET url = ?, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE uuid = ? AND url IS NULL
RETURNING )sql" NV_UPLOAD_COLUMNS;

// The IN list is written at run time, one placeholder per uuid (see the method).
inline constexpr std::string_view kMarkMultipleUploadsAsSynced =
    R"sql(-- name: MarkMultipleUploadsAsSynced :exec
UPDATE uploads SET url = ?, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE uuid IN (/*SLICE:uuids*/?) AND url IS NULL)sql";

inline constexpr std::string_view kGetPendingSyncUploads =
    R"sql(-- name: GetPendingSyncUploads :many
SELECT )sql" NV_UPLOAD_COLUMNS R"sql( FROM uploads WHERE url IS NULL ORDER BY created_at ASC)sql";

inline constexpr std::string_view kListPendingUploads = R"sql(-- name: ListPendingUploads :many
SELECT )sql" NV_UPLOAD_COLUMNS R"sql( FROM uploads WHERE url IS NULL ORDER BY created_at ASC)sql";

inline constexpr std::string_view kGetPendingSyncUploadsWithLimit =
    R"sql(-- name: GetPendingSyncUploadsWithLimit :many
SELECT )sql" NV_UPLOAD_COLUMNS R"sql( FROM uploads WHERE url IS NULL ORDER BY created_at ASC LIMIT ?)sql";

inline constexpr std::string_view kListSyncedUploads = R"sql(-- name: ListSyncedUploads :many
SELECT )sql" NV_UPLOAD_COLUMNS
    R"sql( FROM uploads WHERE url IS NOT NULL ORDER BY created_at DESC)sql";

inline constexpr std::string_view kListUploadsWithPagination =
    R"sql(-- name: ListUploadsWithPagination :many
SELECT )sql" NV_UPLOAD_COLUMNS R"sql( FROM uploads ORDER BY created_at DESC LIMIT ? OFFSET ?)sql";

inline constexpr std::string_view kCountUploads = R"sql(-- name: CountUploads :one
SELECT COUNT(*) FROM uploads)sql";

inline constexpr std::string_view kCountPendingUploads = R"sql(-- name: CountPendingUploads :one
SELECT COUNT(*) FROM uploads WHERE url IS NULL)sql";

inline constexpr std::string_view kGetPendingUploadsCount =
    R"sql(-- name: GetPendingUploadsCount :one
SELECT COUNT(*) FROM uploads WHERE url IS NULL)sql";

inline constexpr std::string_view kGetSyncedUploadsCount = R"sql(-- name: GetSyncedUploadsCount :one
SELECT COUNT(*) FROM uploads WHERE url IS NOT NULL)sql";

inline constexpr std::string_view kDeleteUploadByUUID = R"sql(-- name: DeleteUploadByUUID :exec
DELETE FROM uploads WHERE uuid = ?)sql";

inline constexpr std::string_view kDeleteUploadByFilename =
    R"sql(-- name: DeleteUploadByFilename :exec
DELETE FROM uploads WHERE filename = ?)sql";

#undef NV_UPLOAD_COLUMNS

// The statement of MarkMultipleUploadsAsSynced for `count` uuids: the slice marker becomes
// `count` placeholders, or NULL for none (a list that matches no row).
std::string ExpandUploadSlice(std::size_t count);

}  // namespace norvessa::models
