#pragma once

// services.sql: the catalogue of billable services. Every caller that needs one service
// by uuid lists with the uuid filter alone, offset 0 and limit 1.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace norvessa::models {

struct Service {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string Slug;
  std::string Name;
  std::string Category;
  std::optional<double> Price;
  std::optional<std::string> SpecialtyIds;
  std::int64_t IsActive = 0;
  std::optional<std::string> Metadata;
  std::int64_t IsManual = 0;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;

  static constexpr std::array<std::string_view, 13> kColumns{
      "id",         "uuid",          "slug",      "name",     "category",
      "price",      "specialty_ids", "is_active", "metadata", "is_manual",
      "created_at", "updated_at",    "deleted_at"};
  auto Fields() {
    return std::tie(ID, Uuid, Slug, Name, Category, Price, SpecialtyIds, IsActive, Metadata,
                    IsManual, CreatedAt, UpdatedAt, DeletedAt);
  }
};

// Text filters are skipped when empty, flags when 0.
struct ListServicesParams {
  std::string Uuid;
  std::string Category;
  std::int64_t ManualOnly = 0;
  std::int64_t ActiveOnly = 0;
  std::string Search;
  std::int64_t Offset = 0;
  std::int64_t Limit = 0;
  auto Fields() const {
    return std::tie(Uuid, Category, ManualOnly, ActiveOnly, Search, Offset, Limit);
  }
};

// Categories in the clinic's order: visits, analyses, procedures, imaging, then the rest.
inline constexpr std::string_view kListServices = R"sql(-- name: ListServices :many
SELECT id, uuid, slug, name, category, price, specialty_ids, is_active, metadata, is_manual,
       created_at, updated_at, deleted_at
FROM services
WHERE deleted_at IS NULL
  AND (?1 = '' OR uuid = ?1)
  AND (?2 = '' OR category = ?2)
  AND (?3 = 0 OR is_manual = 1)
  AND (?4 = 0 OR is_active = 1)
  AND (?5 = '' OR name LIKE '%' || ?5 || '%')
ORDER BY CASE category WHEN 'visite' THEN 0 WHEN 'analyse' THEN 1 WHEN 'acte' THEN 2
                       WHEN 'imagerie' THEN 3 ELSE 4 END,
         name ASC
LIMIT ?7 OFFSET ?6)sql";

}  // namespace norvessa::models
