#pragma once

// The practitioner drug favourites kind's change feed and apply statement: an append-only
// link of a practitioner to a drug, one row per pair and no uuid of its own. The feed reads
// each row with its drug's identity columns, from which the pair's link id and the drug's
// reference are made.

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

// A favourite with its drug: DrugFound 0 when no drug row bears its drug_uuid (the link id
// then falls back on the uuid, and the favourite cannot be sent).
struct PractitionerDrugFavoriteLink {
  std::int64_t ID = 0;
  std::string PractitionerUuid;
  std::string DrugUuid;
  std::string CreatedAt;
  std::int64_t DrugFound = 0;
  std::int64_t DrugIsManual = 1;
  std::optional<std::string> DrugCatalogID;
  static constexpr std::array<std::string_view, 7> kColumns{
      "id",         "practitioner_uuid", "drug_uuid",      "created_at",
      "drug_found", "drug_is_manual",    "drug_catalog_id"};
  template <class = void>
  auto Fields() {
    return Tie(ID, PractitionerUuid, DrugUuid, CreatedAt, DrugFound, DrugIsManual, DrugCatalogID);
  }
};

struct ApplySyncedPractitionerDrugFavoriteParams {
  std::string PractitionerUuid;
  std::string DrugUuid;
  std::string CreatedAt;
  template <class = void>
  auto Fields() const {
    return Tie(PractitionerUuid, DrugUuid, CreatedAt);
  }
};

inline constexpr std::string_view kListPractitionerDrugFavoritesChangedSince =
    "-- name: ListPractitionerDrugFavoritesChangedSince :many\n"
    "SELECT f.id, f.practitioner_uuid, f.drug_uuid, f.created_at,\n"
    "       d.id IS NOT NULL AS drug_found, COALESCE(d.is_manual, 1) AS drug_is_manual,\n"
    "       d.catalog_id AS drug_catalog_id\n"
    "FROM practitioner_drug_favorites f LEFT JOIN drugs d ON d.uuid = f.drug_uuid\n"
    "WHERE (f.created_at, f.id) > (?1, ?2) ORDER BY f.created_at, f.id LIMIT ?3";

inline constexpr std::string_view kApplySyncedPractitionerDrugFavorite =
    "-- name: ApplySyncedPractitionerDrugFavorite :one\n"
    "INSERT INTO practitioner_drug_favorites (practitioner_uuid, drug_uuid, created_at)\n"
    "VALUES (?1, ?2, ?3)\n"
    "ON CONFLICT (practitioner_uuid, drug_uuid) DO NOTHING\n"
    "RETURNING id, practitioner_uuid, drug_uuid, created_at";

Result<std::vector<PractitionerDrugFavoriteLink>> ListPractitionerDrugFavoritesChangedSince(
    Dbtx& db, const ChangedSinceParams& params);
// The inserted row; the no-rows error when the pair was a favourite already.
Result<PractitionerDrugFavorite> ApplySyncedPractitionerDrugFavorite(
    Dbtx& db, const ApplySyncedPractitionerDrugFavoriteParams& params);

}  // namespace norvessa::models
