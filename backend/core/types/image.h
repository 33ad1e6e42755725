/*
 * Holds the record of an uploaded file together with its JSON form, in which the optional parts
 * are left out when absent.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/json_record.h"

namespace norvessa::types {

// An uploaded file as the interface sees it.
struct Image {
  std::int64_t id = 0;
  std::string uuid;
  std::string filename;
  // Presence decides, not content: a URL that is set to "" is still written, and only an unset one
  // drops its key.
  std::optional<std::string> url;
  std::optional<std::string> mime_type;
  std::optional<std::int64_t> size;  // bytes
  std::string created_at;            // canonical UTC instants
  std::string updated_at;
  NV_JSON_FIELDS(Image, NV_FIELD("id", id), NV_FIELD("uuid", uuid), NV_FIELD("filename", filename),
                 NV_FIELD_OMITEMPTY("url", url), NV_FIELD_OMITEMPTY("mimeType", mime_type),
                 NV_FIELD_OMITEMPTY("size", size), NV_FIELD("createdAt", created_at),
                 NV_FIELD("updatedAt", updated_at))
};

}  // namespace norvessa::types
