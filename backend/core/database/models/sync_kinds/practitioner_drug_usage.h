#pragma once

// The practitioner drug usage kind's change feed and apply statement: how often and when a
// practitioner last prescribed a drug, one row per pair and no uuid of its own, newer wins
// on the pair. The feed reads each row with its drug's identity columns, as the
// favourites' does.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/fields.h"
#include "core/database/models/prescriptions.h"
#include "core/database/models/query.h"
#include "core/database/models/sync_kinds/feed.h"

namespace norvessa::models {

struct PractitionerDrugUsageLink {
  std::int64_t ID = 0;
  std::string PractitionerUuid;
  std::string DrugUuid;
  std::int64_t UseCount = 0;
  std::optional<std::string> LastUsedAt;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::int64_t DrugFound = 0;
  std::int64_t DrugIsManual = 1;
  std::optional<std::string> DrugCatalogID;
  static constexpr std::array<std::string_view, 10> kColumns{
      "id",         "practitioner_uuid", "drug_uuid",  "use_count",      "last_used_at",
      "created_at", "updated_at",        "drug_found", "drug_is_manual", "drug_catalog_id"};
  template <class = void>
  auto Fields() {
    return Tie(ID, PractitionerUuid, DrugUuid, UseCount, LastUsedAt, CreatedAt, UpdatedAt,
               DrugFound, DrugIsManual, DrugCatalogID);
  }
};

struct ApplySyncedPractitionerDrugUsageParams {
  std::string PractitionerUuid;
  std::string DrugUuid;
  std::int64_t UseCount = 0;
  std::optional<std::string> LastUsedAt;
  std::string CreatedAt;
  std::string UpdatedAt;
  AdoptFlag Adopt = 0;
  template <class = void>
  auto Fields() const {
    return Tie(PractitionerUuid, DrugUuid, UseCount, LastUsedAt, CreatedAt, UpdatedAt, Adopt);
  }
};

struct PractitionerDrugUsageByPairParams {
  std::string PractitionerUuid;
  std::string DrugUuid;
  template <class = void>
  auto Fields() const {
    return Tie(PractitionerUuid, DrugUuid);
  }
};

#define NV_SYNC_USAGE_LINK_SELECT                                                \
  "SELECT u.id, u.practitioner_uuid, u.drug_uuid, u.use_count, u.last_used_at, " \
  "u.created_at, u.updated_at, d.id IS NOT NULL AS drug_found, "                 \
  "COALESCE(d.is_manual, 1) AS drug_is_manual, d.catalog_id AS drug_catalog_id " \
  "FROM practitioner_drug_usage u LEFT JOIN drugs d ON d.uuid = u.drug_uuid "

inline constexpr std::string_view kListPractitionerDrugUsageChangedSince =
    "-- name: ListPractitionerDrugUsageChangedSince :many\n" NV_SYNC_USAGE_LINK_SELECT
    "WHERE (u.updated_at, u.id) > (?1, ?2) ORDER BY u.updated_at, u.id LIMIT ?3";

// The incoming count replaces the local one when its row is newer: counts made on two
// stations at once are not added, the later one stays. The creation time is replaced with
// the rest: a counter each station started on its own would otherwise keep two creation
// times, and the same copy met again (pulled after its adoption, or pulled twice) would
// read as another copy and be logged as a conflict nothing can settle.
inline constexpr std::string_view kApplySyncedPractitionerDrugUsage =
    "-- name: ApplySyncedPractitionerDrugUsage :one\n"
    "INSERT INTO practitioner_drug_usage (practitioner_uuid, drug_uuid, use_count,\n"
    "                                     last_used_at, created_at, updated_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)\n"
    "ON CONFLICT (practitioner_uuid, drug_uuid) DO UPDATE SET\n"
    "  use_count = excluded.use_count,\n"
    "  created_at = excluded.created_at,\n"
    "  last_used_at = excluded.last_used_at,\n"
    "  updated_at = excluded.updated_at\n"
    "WHERE practitioner_drug_usage.updated_at < excluded.updated_at\n"
    "   OR (?7 = 1 AND practitioner_drug_usage.updated_at = excluded.updated_at)\n"
    "RETURNING id, practitioner_uuid, drug_uuid, use_count, last_used_at, created_at, "
    "updated_at";

// The local row a pulled record meets.
inline constexpr std::string_view kGetPractitionerDrugUsageByPair =
    "-- name: GetPractitionerDrugUsageByPair :one\n" NV_SYNC_USAGE_LINK_SELECT
    "WHERE u.practitioner_uuid = ?1 AND u.drug_uuid = ?2";

#undef NV_SYNC_USAGE_LINK_SELECT

Result<std::vector<PractitionerDrugUsageLink>> ListPractitionerDrugUsageChangedSince(
    Dbtx& db, const ChangedSinceParams& params);
// The written row; the no-rows error when the stored count kept its place.
Result<PractitionerDrugUsage> ApplySyncedPractitionerDrugUsage(
    Dbtx& db, const ApplySyncedPractitionerDrugUsageParams& params);
Result<PractitionerDrugUsageLink> GetPractitionerDrugUsageByPair(
    Dbtx& db, const PractitionerDrugUsageByPairParams& params);

}  // namespace norvessa::models
