/*
 * Both statements test is_manual = 1, the feed to choose what leaves and the upsert to choose what
 * may be replaced. A record with an unknown uuid is inserted; one with a known uuid replaces the
 * stored drug only if that drug is manual and the record is newer, or equally old with Adopt set.
 * The caller gets the stored row back, or no row when nothing was written.
 */
#pragma once

// The drugs kind's change feed and apply statement. Only the clinic's manual drugs travel;
// a catalogue drug is loaded on each station from the national catalogue and never changed
// by sync.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/drugs.h"
#include "core/database/models/fields.h"
#include "core/database/models/query.h"
#include "core/database/models/sync_kinds/feed.h"

namespace norvessa::models {

// Has no field for catalog_id, is_manual or catalog_edition: the insert fixes them as NULL, 1 and
// NULL, and the update leaves them alone. A sender therefore cannot turn a drug into a catalogue
// one.
struct ApplySyncedDrugParams {
  std::string Uuid;
  std::optional<std::string> Registration;
  std::optional<std::string> Code;
  std::optional<std::string> Dci;
  std::string Brand;
  std::optional<std::string> Form;
  std::optional<std::string> Dosage;
  std::optional<std::string> Packaging;
  std::optional<std::string> List;
  std::int64_t Hospital = 0;
  std::int64_t Retail = 0;
  std::optional<std::string> Kind;
  std::optional<std::string> Origin;
  std::optional<std::string> Laboratory;
  std::optional<std::string> Country;
  std::string Status;
  std::optional<std::string> RegisteredAt;
  std::optional<std::string> ExpiresAt;
  std::optional<std::string> WithdrawnAt;
  std::optional<std::string> WithdrawalReason;
  // Stored as it arrives. The statement does not rebuild it from Brand or Dci, so it has to be in
  // line with them already.
  std::string Search;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  // Bound as ?25. The tie test sits in parentheses next to is_manual = 1; since AND binds tighter
  // than OR, without them a tie with Adopt at 1 would overwrite a catalogue drug.
  AdoptFlag Adopt = 0;

  template <class = void>
  auto Fields() const {
    // Order gives the bind number, which is not the position in the INSERT column list: catalog_id
    // takes second place there as a literal NULL, so Registration is third but ?2. After Search at
    // ?21 come two more literals, and CreatedAt is ?22.
    return Tie(Uuid, Registration, Code, Dci, Brand, Form, Dosage, Packaging, List, Hospital,
               Retail, Kind, Origin, Laboratory, Country, Status, RegisteredAt, ExpiresAt,
               WithdrawnAt, WithdrawalReason, Search, CreatedAt, UpdatedAt, DeletedAt, Adopt);
  }
};

#define NV_SYNC_DRUG_COLUMNS                                                                      \
  "id, uuid, catalog_id, registration, code, dci, brand, form, dosage, packaging, list, "         \
  "hospital, retail, kind, origin, laboratory, country, status, registered_at, expires_at, "      \
  "withdrawn_at, withdrawal_reason, search, is_manual, catalog_edition, created_at, updated_at, " \
  "deleted_at"

// The is_manual test applies before the limit, so catalogue drugs take up no room in a page.
inline constexpr std::string_view kListDrugsChangedSince =
    "-- name: ListDrugsChangedSince :many\n"
    "SELECT " NV_SYNC_DRUG_COLUMNS
    " FROM drugs WHERE is_manual = 1 AND (updated_at, id) > (?1, ?2)"
    " ORDER BY updated_at, id LIMIT ?3";

// A drug new here is stored as a manual drug whatever its origin elsewhere; only a manual
// drug is ever replaced, so a catalogue drug of this station keeps its place.
inline constexpr std::string_view kApplySyncedDrug =
    "-- name: ApplySyncedDrug :one\n"
    "INSERT INTO drugs (uuid, catalog_id, registration, code, dci, brand, form, dosage,\n"
    "                   packaging, list, hospital, retail, kind, origin, laboratory, country,\n"
    "                   status, registered_at, expires_at, withdrawn_at, withdrawal_reason,\n"
    "                   search, is_manual, catalog_edition, created_at, updated_at, deleted_at)\n"
    "VALUES (?1, NULL, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17,\n"
    "        ?18, ?19, ?20, ?21, 1, NULL, ?22, ?23, ?24)\n"
    "ON CONFLICT (uuid) DO UPDATE SET\n"
    "  registration = excluded.registration,\n"
    "  code = excluded.code,\n"
    "  dci = excluded.dci,\n"
    "  brand = excluded.brand,\n"
    "  form = excluded.form,\n"
    "  dosage = excluded.dosage,\n"
    "  packaging = excluded.packaging,\n"
    "  list = excluded.list,\n"
    "  hospital = excluded.hospital,\n"
    "  retail = excluded.retail,\n"
    "  kind = excluded.kind,\n"
    "  origin = excluded.origin,\n"
    "  laboratory = excluded.laboratory,\n"
    "  country = excluded.country,\n"
    "  status = excluded.status,\n"
    "  registered_at = excluded.registered_at,\n"
    "  expires_at = excluded.expires_at,\n"
    "  withdrawn_at = excluded.withdrawn_at,\n"
    "  withdrawal_reason = excluded.withdrawal_reason,\n"
    "  search = excluded.search,\n"
    "  created_at = excluded.created_at,\n"
    "  updated_at = excluded.updated_at,\n"
    "  deleted_at = excluded.deleted_at\n"
    "WHERE drugs.is_manual = 1\n"
    "  AND (drugs.updated_at < excluded.updated_at\n"
    "       OR (?25 = 1 AND drugs.updated_at = excluded.updated_at))\n"
    "RETURNING " NV_SYNC_DRUG_COLUMNS;

#undef NV_SYNC_DRUG_COLUMNS

Result<std::vector<Drug>> ListDrugsChangedSince(Dbtx& db, const ChangedSinceParams& params);
// The written row; the no-rows error when the stored drug kept its place (a catalogue drug
// always does).
Result<Drug> ApplySyncedDrug(Dbtx& db, const ApplySyncedDrugParams& params);

}  // namespace norvessa::models
