/*
 * Exchanges service rows between copies of the table. Changed rows are read in (updated_at, id)
 * order and applied one at a time; the uuid decides which stored row is meant, and updated_at
 * decides which copy stays. Reading a soft-deleted row back is deliberate here, since a deletion
 * has to be compared and passed on like any other change.
 */
#pragma once

// The services kind's change feed and apply statement.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/fields.h"
#include "core/database/models/query.h"
#include "core/database/models/services.h"
#include "core/database/models/sync_kinds/feed.h"

namespace norvessa::models {

struct ApplySyncedServiceParams {
  std::string Uuid;
  std::string Slug;
  std::string Name;
  std::string Category;
  // Empty means no price, which is distinct from a price of 0.
  std::optional<double> Price;
  std::optional<std::string> SpecialtyIds;
  std::int64_t IsActive = 0;
  std::optional<std::string> Metadata;
  std::int64_t IsManual = 0;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  // With both copies at T, 0 keeps the stored service and 1 overwrites it; bound as ?13.
  AdoptFlag Adopt = 0;

  template <class = void>
  auto Fields() const {
    // Must follow the order of the INSERT columns, with Adopt after the 12 stored values.
    return Tie(Uuid, Slug, Name, Category, Price, SpecialtyIds, IsActive, Metadata, IsManual,
               CreatedAt, UpdatedAt, DeletedAt, Adopt);
  }
};

#define NV_SYNC_SERVICE_COLUMNS                                                 \
  "id, uuid, slug, name, category, price, specialty_ids, is_active, metadata, " \
  "is_manual, created_at, updated_at, deleted_at"

// Once the cursor has reached the newest row, the query selects nothing until a row with a later
// (updated_at, id) appears.
inline constexpr std::string_view kListServicesChangedSince =
    "-- name: ListServicesChangedSince :many\n"
    "SELECT " NV_SYNC_SERVICE_COLUMNS
    " FROM services WHERE (updated_at, id) > (?1, ?2) ORDER BY updated_at, id LIMIT ?3";

// The slug is an ordinary column here, not a conflict key: a pulled service with a known slug but
// a new uuid takes the insert path, not the update.
inline constexpr std::string_view kApplySyncedService =
    "-- name: ApplySyncedService :one\n"
    "INSERT INTO services (uuid, slug, name, category, price, specialty_ids, is_active,\n"
    "                      metadata, is_manual, created_at, updated_at, deleted_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)\n"
    "ON CONFLICT (uuid) DO UPDATE SET\n"
    "  slug = excluded.slug,\n"
    "  name = excluded.name,\n"
    "  category = excluded.category,\n"
    "  price = excluded.price,\n"
    "  specialty_ids = excluded.specialty_ids,\n"
    "  is_active = excluded.is_active,\n"
    "  metadata = excluded.metadata,\n"
    "  is_manual = excluded.is_manual,\n"
    "  created_at = excluded.created_at,\n"
    "  updated_at = excluded.updated_at,\n"
    "  deleted_at = excluded.deleted_at\n"
    "WHERE services.updated_at < excluded.updated_at\n"
    "   OR (?13 = 1 AND services.updated_at = excluded.updated_at)\n"
    "RETURNING " NV_SYNC_SERVICE_COLUMNS;

// The local copy a pulled record meets, soft-deleted or not.
inline constexpr std::string_view kGetServiceByUUIDIncludingDeleted =
    "-- name: GetServiceByUUIDIncludingDeleted :one\n"
    "SELECT " NV_SYNC_SERVICE_COLUMNS " FROM services WHERE uuid = ?";

#undef NV_SYNC_SERVICE_COLUMNS

Result<std::vector<Service>> ListServicesChangedSince(Dbtx& db, const ChangedSinceParams& params);
// The written row; the no-rows error when the stored copy kept its place.
Result<Service> ApplySyncedService(Dbtx& db, const ApplySyncedServiceParams& params);
Result<Service> GetServiceByUUIDIncludingDeleted(Dbtx& db, std::string_view uuid);

}  // namespace norvessa::models
