#pragma once

// uploads.sql: the uploaded files' row record and the statements that read it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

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
  auto Fields() { return std::tie(ID, Uuid, Filename, Url, MimeType, Size, UpdatedAt, CreatedAt); }
};

inline constexpr std::string_view kGetUploadByUUID = R"sql(-- name: GetUploadByUUID :one
SELECT id, uuid, filename, url, mime_type, size, updated_at, created_at FROM uploads WHERE uuid = ?)sql";

}  // namespace norvessa::models
