/*
 * Defines the statements that carry patient conditions through synchronisation, and the parameters
 * of the upsert. The feed hands out local rows after a cursor, and the upsert stores a pulled
 * record unless the station's copy with that uuid is newer. When it is refused, the lookup by uuid
 * shows the copy that won.
 */
#pragma once

// The patient conditions kind's change feed and apply statement.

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

// Deletion is an ordinary update here: a record with DeletedAt set marks the stored row, and a
// newer one with it empty brings the row back.
struct ApplySyncedPatientConditionParams {
  std::string Uuid;
  std::string PatientUuid;
  std::string Condition;
  std::string Status;
  std::optional<std::string> DiagnosedAt;
  std::optional<std::string> Notes;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  AdoptFlag Adopt = 0;
  template <class = void>
  auto Fields() const {
    // Uuid is ?1, UpdatedAt ?8, DeletedAt ?9 and Adopt ?10, matching the numbers in the apply
    // statement.
    return Tie(Uuid, PatientUuid, Condition, Status, DiagnosedAt, Notes, CreatedAt, UpdatedAt,
               DeletedAt, Adopt);
  }
};

#define NV_SYNC_PATIENT_CONDITION_COLUMNS_                                       \
  "id, uuid, patient_uuid, condition, status, diagnosed_at, notes, created_at, " \
  "updated_at, deleted_at"

// An id alone would not do as a cursor, since an edit changes updated_at but not the id. The time
// alone would lose rows when a page ends between two that share it.
inline constexpr std::string_view kListPatientConditionsChangedSince =
    "-- name: ListPatientConditionsChangedSince :many\n"
    "SELECT " NV_SYNC_PATIENT_CONDITION_COLUMNS_
    " FROM patient_conditions\n"
    "WHERE (updated_at, id) > (?1, ?2) ORDER BY updated_at, id LIMIT ?3";

// In the update, excluded is the incoming record and patient_conditions the stored row. Testing
// the time inside the statement leaves no gap between the check and the write in which a local
// save could be overwritten.
inline constexpr std::string_view kApplySyncedPatientCondition =
    "-- name: ApplySyncedPatientCondition :one\n"
    "INSERT INTO patient_conditions (\n"
    "  uuid, patient_uuid, condition, status, diagnosed_at, notes, created_at,\n"
    "  updated_at, deleted_at\n"
    ")\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)\n"
    "ON CONFLICT (uuid) DO UPDATE SET\n"
    "  patient_uuid = excluded.patient_uuid,\n"
    "  condition = excluded.condition,\n"
    "  status = excluded.status,\n"
    "  diagnosed_at = excluded.diagnosed_at,\n"
    "  notes = excluded.notes,\n"
    "  created_at = excluded.created_at,\n"
    "  updated_at = excluded.updated_at,\n"
    "  deleted_at = excluded.deleted_at\n"
    "WHERE patient_conditions.updated_at < excluded.updated_at\n"
    "   OR (?10 = 1 AND patient_conditions.updated_at = excluded.updated_at)\n"
    "RETURNING " NV_SYNC_PATIENT_CONDITION_COLUMNS_;

// The station's row of a uuid, soft-deleted or not: the copy a pulled record met.
inline constexpr std::string_view kGetPatientConditionForSync =
    "-- name: GetPatientConditionForSync :one\n"
    "SELECT " NV_SYNC_PATIENT_CONDITION_COLUMNS_ " FROM patient_conditions WHERE uuid = ?";

#undef NV_SYNC_PATIENT_CONDITION_COLUMNS_

Result<std::vector<PatientCondition>> ListPatientConditionsChangedSince(
    Dbtx& db, const ChangedSinceParams& params);
Result<PatientCondition> GetPatientConditionForSync(Dbtx& db, std::string_view uuid);
// The written row; the no-rows error when the stored copy kept its place.
Result<PatientCondition> ApplySyncedPatientCondition(
    Dbtx& db, const ApplySyncedPatientConditionParams& params);

}  // namespace norvessa::models
