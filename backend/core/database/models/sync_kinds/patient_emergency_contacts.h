/*
 * Holds the SQL and parameters for passing emergency contacts through sync. A contact leaves by
 * the feed statement, which reads rows in change order, and arrives by the apply statement, which
 * matches it by uuid and lets the later updated_at win. The lookup reads the stored copy, for
 * instance after an apply that changed nothing.
 */
#pragma once

// The patient emergency contacts kind's change feed and apply statement.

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

struct ApplySyncedPatientEmergencyContactParams {
  std::string Uuid;
  std::string PatientUuid;
  std::string FullName;
  std::optional<std::string> Relationship;
  std::string Phone;
  // The apply statement writes this for one contact only and does not touch is_primary on the
  // patient's other contacts.
  std::int64_t IsPrimary = 0;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  // Counts only when both copies have the same updated_at; an older incoming row loses even at 1.
  AdoptFlag Adopt = 0;
  template <class = void>
  auto Fields() const {
    // Adopt comes tenth, after the nine column values, because the statement reads it as ?10 in
    // its WHERE and not in VALUES.
    return Tie(Uuid, PatientUuid, FullName, Relationship, Phone, IsPrimary, CreatedAt, UpdatedAt,
               DeletedAt, Adopt);
  }
};

// Starts with id, which the statements return but the apply statement does not bind, so this list
// is one longer than the nine inserted columns.
#define NV_SYNC_EMERGENCY_CONTACT_COLUMNS_                                           \
  "id, uuid, patient_uuid, full_name, relationship, phone, is_primary, created_at, " \
  "updated_at, deleted_at"

// Deleted contacts are not filtered out, so a soft delete that moves updated_at forward reaches
// the reader of the feed like any other change.
inline constexpr std::string_view kListPatientEmergencyContactsChangedSince =
    "-- name: ListPatientEmergencyContactsChangedSince :many\n"
    "SELECT " NV_SYNC_EMERGENCY_CONTACT_COLUMNS_
    " FROM patient_emergency_contacts\n"
    "WHERE (updated_at, id) > (?1, ?2) ORDER BY updated_at, id LIMIT ?3";

// The WHERE belongs to the DO UPDATE branch, so a uuid not yet stored is inserted whatever its
// updated_at or the flag. When the uuid exists and the WHERE fails, nothing is written and
// RETURNING yields no row.
inline constexpr std::string_view kApplySyncedPatientEmergencyContact =
    "-- name: ApplySyncedPatientEmergencyContact :one\n"
    "INSERT INTO patient_emergency_contacts (\n"
    "  uuid, patient_uuid, full_name, relationship, phone, is_primary, created_at,\n"
    "  updated_at, deleted_at\n"
    ")\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)\n"
    "ON CONFLICT (uuid) DO UPDATE SET\n"
    "  patient_uuid = excluded.patient_uuid,\n"
    "  full_name = excluded.full_name,\n"
    "  relationship = excluded.relationship,\n"
    "  phone = excluded.phone,\n"
    "  is_primary = excluded.is_primary,\n"
    "  created_at = excluded.created_at,\n"
    "  updated_at = excluded.updated_at,\n"
    "  deleted_at = excluded.deleted_at\n"
    "WHERE patient_emergency_contacts.updated_at < excluded.updated_at\n"
    "   OR (?10 = 1 AND patient_emergency_contacts.updated_at = excluded.updated_at)\n"
    "RETURNING " NV_SYNC_EMERGENCY_CONTACT_COLUMNS_;

// The station's row of a uuid, soft-deleted or not: the copy a pulled record met.
inline constexpr std::string_view kGetPatientEmergencyContactForSync =
    "-- name: GetPatientEmergencyContactForSync :one\n"
    "SELECT " NV_SYNC_EMERGENCY_CONTACT_COLUMNS_ " FROM patient_emergency_contacts WHERE uuid = ?";

#undef NV_SYNC_EMERGENCY_CONTACT_COLUMNS_

Result<std::vector<PatientEmergencyContact>> ListPatientEmergencyContactsChangedSince(
    Dbtx& db, const ChangedSinceParams& params);
Result<PatientEmergencyContact> GetPatientEmergencyContactForSync(Dbtx& db, std::string_view uuid);
// The written row; the no-rows error when the stored copy kept its place.
Result<PatientEmergencyContact> ApplySyncedPatientEmergencyContact(
    Dbtx& db, const ApplySyncedPatientEmergencyContactParams& params);

}  // namespace norvessa::models
