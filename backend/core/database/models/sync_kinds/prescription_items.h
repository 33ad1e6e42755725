/*
 * Exchanges single prescription lines between copies of the table, each line as a record of its
 * own with its own updated_at. A caller pages through changed lines with the feed query and offers
 * each to the apply statement, which inserts it or replaces an older copy. The lookup returns the
 * copy already held, for comparing or for explaining an apply that wrote nothing.
 */
#pragma once

// The prescription_items kind's change feed and apply statement (one drug line of a prescription).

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

// A full image of the line, not a patch: on a winning conflict every bound column except the uuid
// is overwritten, so an optional field left empty clears the stored value.
struct ApplySyncedPrescriptionItemParams {
  std::string Uuid;
  // Also replaced on conflict, so a newer record can move a line to another prescription.
  std::string PrescriptionUuid;
  // Optional while Dci is not: a line can be stored without a drug reference, because the drug's
  // texts are kept on the line itself.
  std::optional<std::string> DrugUuid;
  std::string Dci;
  std::optional<std::string> Brand;
  std::optional<std::string> Form;
  std::optional<std::string> Strength;
  std::optional<std::string> Packaging;
  std::optional<std::string> DrugList;
  std::optional<std::string> DrugStatus;
  std::int64_t Quantity = 0;
  std::string Dose;
  std::int64_t Morning = 0;
  std::int64_t Noon = 0;
  std::int64_t Evening = 0;
  std::int64_t Bedtime = 0;
  std::int64_t AsNeeded = 0;
  std::optional<std::string> AsNeededLabel;
  std::string MealTiming;
  std::string Duration;
  std::int64_t Renewals = 0;
  std::optional<std::string> Instructions;
  std::int64_t DoNotSubstitute = 0;
  std::int64_t SortOrder = 0;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  // Tie-breaker for equal timestamps, bound as ?28 and absent from the column list of the INSERT.
  AdoptFlag Adopt = 0;
  template <class = void>
  auto Fields() const {
    // The position in this list is the parameter number. The first 27 values follow the INSERT
    // columns and Adopt comes after them, so a new column needs a place here, in VALUES and in the
    // SET list, and shifts ?28.
    return Tie(Uuid, PrescriptionUuid, DrugUuid, Dci, Brand, Form, Strength, Packaging, DrugList,
               DrugStatus, Quantity, Dose, Morning, Noon, Evening, Bedtime, AsNeeded, AsNeededLabel,
               MealTiming, Duration, Renewals, Instructions, DoNotSubstitute, SortOrder, CreatedAt,
               UpdatedAt, DeletedAt, Adopt);
  }
};

// The id is read back but never bound: a new row gets its id from the local database and an
// updated row keeps it. Only the uuid identifies a line across copies.
#define NV_SYNC_PRESCRIPTION_ITEM_COLUMNS_                                               \
  "id, uuid, prescription_uuid, drug_uuid, dci, brand, form, strength, packaging, "      \
  "drug_list, drug_status, quantity, dose, morning, noon, evening, bedtime, as_needed, " \
  "as_needed_label, meal_timing, duration, renewals, instructions, do_not_substitute, "  \
  "sort_order, created_at, updated_at, deleted_at"

// ORDER BY must use the same pair as the comparison, or LIMIT could cut a page at a point the next
// cursor cannot resume from. With rows (T, 3), (T, 5) and a limit of 1, the first page ends at (T,
// 3) and the next starts with (T, 5).
inline constexpr std::string_view kListPrescriptionItemsChangedSince =
    "-- name: ListPrescriptionItemsChangedSince :many\n"
    "SELECT " NV_SYNC_PRESCRIPTION_ITEM_COLUMNS_
    " FROM prescription_items\n"
    "WHERE (updated_at, id) > (?1, ?2) ORDER BY updated_at, id LIMIT ?3";

// The newer updated_at wins. A stored T2 rejects an incoming T1 even with Adopt set to 1, since
// the flag only admits equality.
inline constexpr std::string_view kApplySyncedPrescriptionItem =
    "-- name: ApplySyncedPrescriptionItem :one\n"
    "INSERT INTO prescription_items (uuid, prescription_uuid, drug_uuid, dci, brand,\n"
    "  form, strength, packaging, drug_list, drug_status, quantity, dose, morning,\n"
    "  noon, evening, bedtime, as_needed, as_needed_label, meal_timing, duration,\n"
    "  renewals, instructions, do_not_substitute, sort_order, created_at, updated_at,\n"
    "  deleted_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16,\n"
    "  ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27)\n"
    "ON CONFLICT (uuid) DO UPDATE SET\n"
    "  prescription_uuid = excluded.prescription_uuid, drug_uuid = excluded.drug_uuid,\n"
    "  dci = excluded.dci, brand = excluded.brand, form = excluded.form,\n"
    "  strength = excluded.strength, packaging = excluded.packaging,\n"
    "  drug_list = excluded.drug_list, drug_status = excluded.drug_status,\n"
    "  quantity = excluded.quantity, dose = excluded.dose, morning = excluded.morning,\n"
    "  noon = excluded.noon, evening = excluded.evening, bedtime = excluded.bedtime,\n"
    "  as_needed = excluded.as_needed, as_needed_label = excluded.as_needed_label,\n"
    "  meal_timing = excluded.meal_timing, duration = excluded.duration,\n"
    "  renewals = excluded.renewals, instructions = excluded.instructions,\n"
    "  do_not_substitute = excluded.do_not_substitute,\n"
    "  sort_order = excluded.sort_order, created_at = excluded.created_at,\n"
    "  updated_at = excluded.updated_at, deleted_at = excluded.deleted_at\n"
    "WHERE prescription_items.updated_at < excluded.updated_at\n"
    "   OR (?28 = 1 AND prescription_items.updated_at = excluded.updated_at)\n"
    "RETURNING " NV_SYNC_PRESCRIPTION_ITEM_COLUMNS_;

// The station's row of a uuid, soft-deleted or not: the copy a pulled record met.
inline constexpr std::string_view kGetPrescriptionItemForSync =
    "-- name: GetPrescriptionItemForSync :one\n"
    "SELECT " NV_SYNC_PRESCRIPTION_ITEM_COLUMNS_ " FROM prescription_items WHERE uuid = ?";

#undef NV_SYNC_PRESCRIPTION_ITEM_COLUMNS_

Result<std::vector<PrescriptionItem>> ListPrescriptionItemsChangedSince(
    Dbtx& db, const ChangedSinceParams& params);
// A uuid with no row gives the no-rows error; a soft-deleted line is returned like a live one.
Result<PrescriptionItem> GetPrescriptionItemForSync(Dbtx& db, std::string_view uuid);
// The written row; the no-rows error when the stored copy kept its place.
Result<PrescriptionItem> ApplySyncedPrescriptionItem(
    Dbtx& db, const ApplySyncedPrescriptionItemParams& params);

}  // namespace norvessa::models
