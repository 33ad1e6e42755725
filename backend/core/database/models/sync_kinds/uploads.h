/*
 * Defines how upload records are read out in time order and how a pulled one is stored. The
 * statements handle the record's fields alone, not the file's bytes.
 */
#pragma once

// The uploads kind's change feed and apply statement.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/fields.h"
#include "core/database/models/query.h"
#include "core/database/models/sync_kinds/feed.h"
#include "core/database/models/uploads.h"

namespace norvessa::models {

// Url, MimeType and Size may be missing and are then stored as NULL, so an unknown size stays
// distinct from 0.
struct ApplySyncedUploadParams {
  std::string Uuid;
  std::string Filename;
  std::optional<std::string> Url;
  std::optional<std::string> MimeType;
  std::optional<std::int64_t> Size;
  std::string CreatedAt;
  std::string UpdatedAt;
  AdoptFlag Adopt = 0;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, Filename, Url, MimeType, Size, CreatedAt, UpdatedAt, Adopt);
  }
};

#define NV_SYNC_UPLOAD_COLUMNS "id, uuid, filename, url, mime_type, size, updated_at, created_at"

// The last row's updated_at and id form the next cursor. The id settles ties, so rows with equal
// times are neither skipped nor repeated.
inline constexpr std::string_view kListUploadsChangedSince =
    R"sql(-- name: ListUploadsChangedSince :many
SELECT )sql" NV_SYNC_UPLOAD_COLUMNS R"sql( FROM uploads
WHERE (updated_at, id) > (?1, ?2) ORDER BY updated_at, id LIMIT ?3)sql";

// Adopt is ?8 and matters only on equal times: it lets the pulled copy win the tie, but an older
// copy still loses. The conflict update replaces the fields with the copy's values, including
// NULLs.
inline constexpr std::string_view kApplySyncedUpload = R"sql(-- name: ApplySyncedUpload :one
INSERT INTO uploads (uuid, filename, url, mime_type, size, created_at, updated_at)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)
ON CONFLICT (uuid) DO UPDATE SET
    filename = excluded.filename,
    url = excluded.url,
    mime_type = excluded.mime_type,
    size = excluded.size,
    created_at = excluded.created_at,
    updated_at = excluded.updated_at
WHERE excluded.updated_at > uploads.updated_at
   OR (?8 = 1 AND excluded.updated_at = uploads.updated_at)
RETURNING )sql" NV_SYNC_UPLOAD_COLUMNS;

#undef NV_SYNC_UPLOAD_COLUMNS

Result<std::vector<Upload>> ListUploadsChangedSince(Dbtx& db, const ChangedSinceParams& params);
// The written row; the no-rows error when the stored copy kept its place.
Result<Upload> ApplySyncedUpload(Dbtx& db, const ApplySyncedUploadParams& params);

}  // namespace norvessa::models
