#pragma once

// conventions.sql: the payer-convention row record and its read of one live convention.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace norvessa::models {

struct Convention {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string Name;
  std::string PayerType;
  std::optional<std::string> PayerReference;
  std::string CoverageMode;
  std::optional<double> CoverageValue;
  std::int64_t IsActive = 0;
  std::optional<std::string> Notes;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;

  static constexpr std::array<std::string_view, 12> kColumns{"id",
                                                             "uuid",
                                                             "name",
                                                             "payer_type",
                                                             "payer_reference",
                                                             "coverage_mode",
                                                             "coverage_value",
                                                             "is_active",
                                                             "notes",
                                                             "created_at",
                                                             "updated_at",
                                                             "deleted_at"};
  auto Fields() {
    return std::tie(ID, Uuid, Name, PayerType, PayerReference, CoverageMode, CoverageValue,
                    IsActive, Notes, CreatedAt, UpdatedAt, DeletedAt);
  }
};

inline constexpr std::string_view kGetConventionByUUID = R"sql(-- name: GetConventionByUUID :one
SELECT id, uuid, name, payer_type, payer_reference, coverage_mode, coverage_value, is_active,
       notes, created_at, updated_at, deleted_at
FROM conventions WHERE uuid = ? AND deleted_at IS NULL LIMIT 1)sql";

}  // namespace norvessa::models
