/*
 * Defines the reading and writing of patient allergies for synchronisation. Local changes come out
 * in pages by time and local id, soft-deleted rows included. A pulled record goes in through an
 * upsert keyed on uuid, which leaves a newer stored copy alone and then returns no row. The lookup
 * reads that stored copy.
 */
#pragma once

// The patient allergies kind's change feed and apply statement.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/fields.h"
#include "core/database/models/patient_records.h"
#include "core/database/models/query.h"
#include "core/database/models/sync_kinds/feed.h"

namespace norvessa::models {

// Holds the complete allergy, not a set of changes: an empty Reaction, Notes or
// InteractionClassUuid clears what the station had stored.
struct ApplySyncedPatientAllergyParams {
  std::string Uuid;
  std::string PatientUuid;
  std::string Allergen;
  std::optional<std::string> Reaction;
  std::string Severity;
  std::optional<std::string> Notes;
  std::optional<std::string> InteractionClassUuid;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  AdoptFlag Adopt = 0;
  template <class = void>
  auto Fields() const {
    // Uuid binds to ?1, DeletedAt to ?10 and Adopt to ?11. Keep this order in step with the insert
    // list below.
    return Tie(Uuid, PatientUuid, Allergen, Reaction, Severity, Notes, InteractionClassUuid,
               CreatedAt, UpdatedAt, DeletedAt, Adopt);
  }
};

#define NV_SYNC_PATIENT_ALLERGY_COLUMNS_                                                  \
  "id, uuid, patient_uuid, allergen, reaction, severity, notes, interaction_class_uuid, " \
  "created_at, updated_at, deleted_at"

// Ordering by the same pair that the cursor compares is what makes paging work: the last row read
// marks the exact point where the next page starts.
inline constexpr std::string_view kListPatientAllergiesChangedSince =
    "-- name: ListPatientAllergiesChangedSince :many\n"
    "SELECT " NV_SYNC_PATIENT_ALLERGY_COLUMNS_
    " FROM patient_allergies\n"
    "WHERE (updated_at, id) > (?1, ?2) ORDER BY updated_at, id LIMIT ?3";

// The values ?1 to ?10 are the record, while ?11 is only tested and never stored. A record with
// the stored row's own time changes nothing when ?11 is 0, so applying the same record twice
// writes once.
inline constexpr std::string_view kApplySyncedPatientAllergy =
    "-- name: ApplySyncedPatientAllergy :one\n"
    "INSERT INTO patient_allergies (\n"
    "  uuid, patient_uuid, allergen, reaction, severity, notes,\n"
    "  interaction_class_uuid, created_at, updated_at, deleted_at\n"
    ")\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)\n"
    "ON CONFLICT (uuid) DO UPDATE SET\n"
    "  patient_uuid = excluded.patient_uuid,\n"
    "  allergen = excluded.allergen,\n"
    "  reaction = excluded.reaction,\n"
    "  severity = excluded.severity,\n"
    "  notes = excluded.notes,\n"
    "  interaction_class_uuid = excluded.interaction_class_uuid,\n"
    "  created_at = excluded.created_at,\n"
    "  updated_at = excluded.updated_at,\n"
    "  deleted_at = excluded.deleted_at\n"
    "WHERE patient_allergies.updated_at < excluded.updated_at\n"
    "   OR (?11 = 1 AND patient_allergies.updated_at = excluded.updated_at)\n"
    "RETURNING " NV_SYNC_PATIENT_ALLERGY_COLUMNS_;

// The station's row of a uuid, soft-deleted or not: the copy a pulled record met.
inline constexpr std::string_view kGetPatientAllergyForSync =
    "-- name: GetPatientAllergyForSync :one\n"
    "SELECT " NV_SYNC_PATIENT_ALLERGY_COLUMNS_ " FROM patient_allergies WHERE uuid = ?";

#undef NV_SYNC_PATIENT_ALLERGY_COLUMNS_

Result<std::vector<PatientAllergy>> ListPatientAllergiesChangedSince(
    Dbtx& db, const ChangedSinceParams& params);
Result<PatientAllergy> GetPatientAllergyForSync(Dbtx& db, std::string_view uuid);
// The written row; the no-rows error when the stored copy kept its place.
Result<PatientAllergy> ApplySyncedPatientAllergy(Dbtx& db,
                                                 const ApplySyncedPatientAllergyParams& params);

}  // namespace norvessa::models
