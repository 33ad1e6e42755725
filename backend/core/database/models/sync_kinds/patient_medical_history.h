/*
 * Holds the SQL and parameters that carry medical history entries through sync. The feed statement
 * lists entries by time of change, and the apply statement stores an incoming entry under its uuid
 * unless the stored copy is newer, or equally new without the adopt flag. The lookup returns the
 * stored copy in the same column order as the other two.
 */
#pragma once

// The patient medical history kind's change feed and apply statement.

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

// A whole entry, not a patch: on a conflict each column but the uuid, which already matches, is
// replaced by the value given here.
struct ApplySyncedPatientMedicalHistoryParams {
  std::string Uuid;
  std::string PatientUuid;
  std::string Type;
  std::string Title;
  std::optional<std::string> EventDate;
  std::optional<std::string> Description;
  std::optional<std::string> Notes;
  std::string CreatedAt;
  std::string UpdatedAt;
  // Written like the other columns, so a winning row without a deletion time brings a soft-deleted
  // entry back.
  std::optional<std::string> DeletedAt;
  AdoptFlag Adopt = 0;
  template <class = void>
  auto Fields() const {
    // Ten column values, then Adopt as ?11. Swapping two text fields such as Title and Type would
    // still compile and would store them in each other's columns.
    return Tie(Uuid, PatientUuid, Type, Title, EventDate, Description, Notes, CreatedAt, UpdatedAt,
               DeletedAt, Adopt);
  }
};

// A macro rather than a constant, because the pieces of each statement are joined as adjacent
// string literals at compile time.
#define NV_SYNC_MEDICAL_HISTORY_COLUMNS_                                              \
  "id, uuid, patient_uuid, type, title, event_date, description, notes, created_at, " \
  "updated_at, deleted_at"

// Comparing the pair is not the same as comparing each part: a row with a later updated_at passes
// even when its id is below ?2. The ORDER BY uses the same pair, so the last row of a page is the
// next cursor.
inline constexpr std::string_view kListPatientMedicalHistoryChangedSince =
    "-- name: ListPatientMedicalHistoryChangedSince :many\n"
    "SELECT " NV_SYNC_MEDICAL_HISTORY_COLUMNS_
    " FROM patient_medical_history\n"
    "WHERE (updated_at, id) > (?1, ?2) ORDER BY updated_at, id LIMIT ?3";

inline constexpr std::string_view kApplySyncedPatientMedicalHistory =
    "-- name: ApplySyncedPatientMedicalHistory :one\n"
    "INSERT INTO patient_medical_history (\n"
    "  uuid, patient_uuid, type, title, event_date, description, notes, created_at,\n"
    "  updated_at, deleted_at\n"
    ")\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)\n"
    "ON CONFLICT (uuid) DO UPDATE SET\n"
    "  patient_uuid = excluded.patient_uuid,\n"
    "  type = excluded.type,\n"
    "  title = excluded.title,\n"
    "  event_date = excluded.event_date,\n"
    "  description = excluded.description,\n"
    "  notes = excluded.notes,\n"
    "  created_at = excluded.created_at,\n"
    "  updated_at = excluded.updated_at,\n"
    "  deleted_at = excluded.deleted_at\n"
    "WHERE patient_medical_history.updated_at < excluded.updated_at\n"
    "   OR (?11 = 1 AND patient_medical_history.updated_at = excluded.updated_at)\n"
    "RETURNING " NV_SYNC_MEDICAL_HISTORY_COLUMNS_;

// The station's row of a uuid, soft-deleted or not: the copy a pulled record met.
inline constexpr std::string_view kGetPatientMedicalHistoryForSync =
    "-- name: GetPatientMedicalHistoryForSync :one\n"
    "SELECT " NV_SYNC_MEDICAL_HISTORY_COLUMNS_ " FROM patient_medical_history WHERE uuid = ?";

#undef NV_SYNC_MEDICAL_HISTORY_COLUMNS_

Result<std::vector<PatientMedicalHistory>> ListPatientMedicalHistoryChangedSince(
    Dbtx& db, const ChangedSinceParams& params);
Result<PatientMedicalHistory> GetPatientMedicalHistoryForSync(Dbtx& db, std::string_view uuid);
// The written row; the no-rows error when the stored copy kept its place.
Result<PatientMedicalHistory> ApplySyncedPatientMedicalHistory(
    Dbtx& db, const ApplySyncedPatientMedicalHistoryParams& params);

}  // namespace norvessa::models
