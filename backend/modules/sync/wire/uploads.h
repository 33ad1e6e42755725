#pragma once

// The uploads kind's wire record: one stored file's metadata (its contents travel outside
// the batch). No deletion time: a removed upload travels as a deletion record.

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/json_record.h"

namespace norvessa::sync::wire {

struct UploadRow {
  std::string id;
  std::string filename;
  std::optional<std::string> url;  // absent while the file waits for its cloud copy
  std::optional<std::string> mimeType;
  std::optional<std::int64_t> size;
  std::string createdAt;
  std::string updatedAt;
  NV_JSON_FIELDS(UploadRow, NV_FIELD("id", id), NV_FIELD("filename", filename),
                 NV_FIELD_OMITEMPTY("url", url), NV_FIELD_OMITEMPTY("mimeType", mimeType),
                 NV_FIELD_OMITEMPTY("size", size), NV_FIELD("createdAt", createdAt),
                 NV_FIELD("updatedAt", updatedAt))
  bool operator==(const UploadRow&) const = default;
};

}  // namespace norvessa::sync::wire
