#pragma once

// services.sql: the catalogue of billable services. Every caller that needs one service
// by uuid lists with the uuid filter alone, offset 0 and limit 1.
// service_lab_tests.sql: the bundle links of table service_components.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/database/models/fields.h"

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
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, Slug, Name, Category, Price, SpecialtyIds, IsActive, Metadata, IsManual,
               CreatedAt, UpdatedAt, DeletedAt);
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
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, Category, ManualOnly, ActiveOnly, Search, Offset, Limit);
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

struct CountServicesParams {
  std::string Category;
  std::int64_t ManualOnly = 0;
  std::int64_t ActiveOnly = 0;
  std::string Search;
  template <class = void>
  auto Fields() const {
    return Tie(Category, ManualOnly, ActiveOnly, Search);
  }
};

inline constexpr std::string_view kCountServices = R"sql(-- name: CountServices :one
SELECT COUNT(*)
FROM services
WHERE deleted_at IS NULL
  AND (?1 = '' OR category = ?1)
  AND (?2 = 0 OR is_manual = 1)
  AND (?3 = 0 OR is_active = 1)
  AND (?4 = '' OR name LIKE '%' || ?4 || '%'))sql";

struct SeedServiceParams {
  std::string Uuid;
  std::string Slug;
  std::string Name;
  std::string Category;
  std::optional<double> Price;
  std::optional<std::string> SpecialtyIds;
  std::optional<std::string> Metadata;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, Slug, Name, Category, Price, SpecialtyIds, Metadata);
  }
};

// A slug already taken (a soft-deleted row included) inserts nothing and returns no row.
inline constexpr std::string_view kSeedService = R"sql(-- name: SeedService :one
INSERT INTO services (uuid, slug, name, category, price, specialty_ids, metadata, is_manual,
                      is_active)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, 1)
ON CONFLICT (slug) DO NOTHING
RETURNING id, uuid, slug, name, category, price, specialty_ids, is_active, metadata, is_manual,
          created_at, updated_at, deleted_at)sql";

struct UpsertServiceParams {
  std::string Uuid;
  std::string Slug;
  std::string Name;
  std::string Category;
  std::optional<double> Price;
  std::optional<std::string> SpecialtyIds;
  std::int64_t IsActive = 0;
  std::optional<std::string> Metadata;
  std::int64_t IsManual = 0;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, Slug, Name, Category, Price, SpecialtyIds, IsActive, Metadata, IsManual);
  }
};

// An update never touches slug, created_at or deleted_at.
inline constexpr std::string_view kUpsertService = R"sql(-- name: UpsertService :one
INSERT INTO services (uuid, slug, name, category, price, specialty_ids, is_active, metadata,
                      is_manual)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)
ON CONFLICT (uuid) DO UPDATE SET
  name = excluded.name,
  category = excluded.category,
  price = excluded.price,
  specialty_ids = excluded.specialty_ids,
  is_active = excluded.is_active,
  metadata = excluded.metadata,
  is_manual = excluded.is_manual,
  updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
RETURNING id, uuid, slug, name, category, price, specialty_ids, is_active, metadata, is_manual,
          created_at, updated_at, deleted_at)sql";

struct SetServiceActiveParams {
  std::int64_t IsActive = 0;
  std::string Uuid;
  template <class = void>
  auto Fields() const {
    return Tie(IsActive, Uuid);
  }
};

inline constexpr std::string_view kSetServiceActive = R"sql(-- name: SetServiceActive :one
UPDATE services SET is_active = ?1, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE uuid = ?2 AND deleted_at IS NULL
RETURNING id, uuid, slug, name, category, price, specialty_ids, is_active, metadata, is_manual,
          created_at, updated_at, deleted_at)sql";

inline constexpr std::string_view kSoftDeleteService = R"sql(-- name: SoftDeleteService :one
UPDATE services SET deleted_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
                    updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE uuid = ? AND deleted_at IS NULL
RETURNING id, uuid, slug, name, category, price, specialty_ids, is_active, metadata, is_manual,
          created_at, updated_at, deleted_at)sql";

// ---- service_lab_tests.sql ----

struct CreateServiceComponentLinkParams {
  std::string Uuid;
  std::string ServiceUuid;
  std::string ComponentServiceUuid;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, ServiceUuid, ComponentServiceUuid);
  }
};

// A pair that is linked already stays as it is.
inline constexpr std::string_view kCreateServiceComponentLink =
    R"sql(-- name: CreateServiceComponentLink :exec
INSERT INTO service_components (uuid, service_uuid, component_service_uuid)
VALUES (?1, ?2, ?3)
ON CONFLICT (service_uuid, component_service_uuid) DO NOTHING)sql";

inline constexpr std::string_view kListServiceComponentUuidsByService =
    R"sql(-- name: ListServiceComponentUuidsByService :many
SELECT uuid FROM service_components WHERE service_uuid = ?)sql";

// Live components only, inactive ones kept; by the category text, then the name.
inline constexpr std::string_view kListServiceComponents =
    R"sql(-- name: ListServiceComponents :many
SELECT s.id, s.uuid, s.slug, s.name, s.category, s.price, s.specialty_ids, s.is_active,
       s.metadata, s.is_manual, s.created_at, s.updated_at, s.deleted_at
FROM service_components sc
JOIN services s ON s.uuid = sc.component_service_uuid
WHERE sc.service_uuid = ? AND s.deleted_at IS NULL
ORDER BY s.category ASC, s.name ASC)sql";

inline constexpr std::string_view kDeleteServiceComponentLinks =
    R"sql(-- name: DeleteServiceComponentLinks :exec
DELETE FROM service_components WHERE service_uuid = ?)sql";

inline constexpr std::string_view kDeleteServiceComponentLinkByUUID =
    R"sql(-- name: DeleteServiceComponentLinkByUUID :exec
DELETE FROM service_components WHERE uuid = ?)sql";

}  // namespace norvessa::models
