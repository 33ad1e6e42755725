/*
 * Defines the JSON shapes of the upload interface: request bodies, the upload record, and the
 * answers wrapped in APIResponse. Requests flow into UploadService, which fills Upload from a
 * database row and places it in an answer. Several records are filled by position there, so the
 * order of their members is part of the contract and a new member belongs at the end or needs
 * those places changed too.
 */
#pragma once

// Records of the upload records and their answers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json_record.h"
#include "core/types/response.h"

namespace norvessa::routes::uploads {

struct Upload {
  std::int64_t id = 0;
  std::string uuid;
  std::string filename;
  std::optional<std::string> url;
  std::optional<std::string> mime_type;
  std::optional<std::int64_t> size;
  std::string created_at;
  std::string updated_at;
  bool is_synced = false;
  NV_JSON_FIELDS(Upload, NV_FIELD("id", id), NV_FIELD("uuid", uuid),
                 NV_FIELD("filename", filename), NV_FIELD_OMITEMPTY("url", url),
                 NV_FIELD_OMITEMPTY("mimeType", mime_type), NV_FIELD_OMITEMPTY("size", size),
                 NV_FIELD("createdAt", created_at), NV_FIELD("updatedAt", updated_at),
                 NV_FIELD("isSynced", is_synced))
};

// The uuid is optional because the service generates one when it is missing or empty; the filename
// is the one field that is not optional.
struct CreateUploadRequest {
  std::optional<std::string> uuid;
  std::string filename;
  std::optional<std::string> url;
  std::optional<std::string> mime_type;
  std::optional<std::int64_t> size;
  NV_JSON_FIELDS(CreateUploadRequest, NV_FIELD("uuid", uuid), NV_FIELD("filename", filename),
                 NV_FIELD("url", url), NV_FIELD("mimeType", mime_type), NV_FIELD("size", size))
};

// Carries no key: the row is chosen by the filename or uuid passed beside it, and neither can be
// changed through this body.
struct UpdateUploadRequest {
  std::optional<std::string> url;
  std::optional<std::string> mime_type;
  std::optional<std::int64_t> size;
  NV_JSON_FIELDS(UpdateUploadRequest, NV_FIELD("url", url), NV_FIELD("mimeType", mime_type),
                 NV_FIELD("size", size))
};

// One url for the whole list of uuids.
struct MarkSyncedRequest {
  std::vector<std::string> uuids;
  std::string url;
  NV_JSON_FIELDS(MarkSyncedRequest, NV_FIELD("uuids", uuids), NV_FIELD("url", url))
};

// The body of POST /uploads/:uuid/sync; an absent url is an empty text.
struct SyncOneRequest {
  std::string url;
  NV_JSON_FIELDS(SyncOneRequest, NV_FIELD("url", url))
};

// The zero defaults suit an empty request: limit 0 is turned into 20 by the service, and an empty
// sync_status selects the unfiltered, paged list.
struct ListUploadsRequest {
  std::int64_t limit = 0;
  std::int64_t offset = 0;
  std::string sync_status;
  NV_JSON_FIELDS(ListUploadsRequest, NV_FIELD("limit", limit), NV_FIELD("offset", offset),
                 NV_FIELD("syncStatus", sync_status))
};

struct UploadResponse {
  Upload upload;
  NV_JSON_FIELDS(UploadResponse, NV_FIELD("upload", upload))
};

// `total` counts the list that was asked for, while pending_count and synced_count are read
// separately whatever the filter. `limit` and `offset` are the corrected values, so a request with
// limit 0 is answered with 20.
struct UploadListResponse {
  std::optional<std::vector<Upload>> uploads;  // null when nothing was found
  std::int64_t total = 0;
  std::int64_t pending_count = 0;
  std::int64_t synced_count = 0;
  std::int64_t limit = 0;
  std::int64_t offset = 0;
  NV_JSON_FIELDS(UploadListResponse, NV_FIELD("uploads", uploads), NV_FIELD("total", total),
                 NV_FIELD("pendingCount", pending_count), NV_FIELD("syncedCount", synced_count),
                 NV_FIELD("limit", limit), NV_FIELD("offset", offset))
};

// Identifies the row as it was read before its removal.
struct DeleteResponse {
  std::int64_t id = 0;
  std::string uuid;
  NV_JSON_FIELDS(DeleteResponse, NV_FIELD("id", id), NV_FIELD("uuid", uuid))
};

struct SyncStatusResponse {
  std::int64_t pending_uploads = 0;
  std::int64_t synced_uploads = 0;
  std::int64_t total_uploads = 0;
  NV_JSON_FIELDS(SyncStatusResponse, NV_FIELD("pendingUploads", pending_uploads),
                 NV_FIELD("syncedUploads", synced_uploads),
                 NV_FIELD("totalUploads", total_uploads))
};

// `data` is left out when it is an empty list or holds no value; a record is always written.
template <class T>
using APIResponse = types::APIResponseOmitData<T>;

}  // namespace norvessa::routes::uploads
