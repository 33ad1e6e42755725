#pragma once

// configurations.sql: settings stored under a text key (the clinic details, print settings).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/database/models/fields.h"

namespace norvessa::models {

struct Configuration {
  std::int64_t ID = 0;
  std::string Key;
  std::optional<std::string> Value;
  std::string UpdatedAt;
  std::string CreatedAt;

  static constexpr std::array<std::string_view, 5> kColumns{"id", "key", "value", "updated_at",
                                                            "created_at"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Key, Value, UpdatedAt, CreatedAt);
  }
};

inline constexpr std::string_view kGetConfiguration = R"sql(-- name: GetConfiguration :one
SELECT value FROM configurations WHERE key = ? LIMIT 1)sql";

struct UpsertConfigurationParams {
  std::string Key;
  std::optional<std::string> Value;

  template <class = void>
  auto Fields() const {
    return Tie(Key, Value);
  }
};

inline constexpr std::string_view kUpsertConfiguration = R"sql(-- name: UpsertConfiguration :one
INSERT INTO configurations (key, value) VALUES (?, ?)
ON CONFLICT (key) DO UPDATE SET value = excluded.value,
    updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
RETURNING id, key, value, updated_at, created_at)sql";

}  // namespace norvessa::models
