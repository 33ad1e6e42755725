/*
 * Exchanges prescription headers between copies of the table, keyed by uuid and ordered by
 * updated_at. The feed hands out changed rows in pages, the apply statement keeps the newer of two
 * copies, and the lookup returns the stored one. Lines are not carried along: a header applied
 * here leaves the prescription_items table to its own feed.
 */
#pragma once

// The prescriptions kind's change feed and apply statement (a prescription written in a
// consultation).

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

// References to the consultation, patient and practitioner are uuids, not local ids, because the
// row id is assigned separately in each database and would point at the wrong row elsewhere.
struct ApplySyncedPrescriptionParams {
  std::string Uuid;
  std::string ConsultationUuid;
  std::string PatientUuid;
  std::string PractitionerUuid;
  std::optional<std::string> DuplicatedFromUuid;
  std::string OrdonnanceNumber;
  std::optional<std::string> Place;
  std::string PrescribedAt;
  std::optional<std::string> OverallDuration;
  std::optional<std::string> Diagnosis;
  std::optional<std::string> Notes;
  std::optional<std::int64_t> PatientAge;
  std::optional<std::string> Weight;
  std::optional<std::string> Height;
  std::optional<std::string> VoidReason;
  // Voiding has no special rule: it is copied with the rest of the row, so a newer record with
  // this and VoidReason empty clears a stored void.
  std::optional<std::string> VoidedAt;
  std::string CreatedAt;
  // The sender's value is stored as it is, not replaced by the time of the write, so applying the
  // same record again compares equal and, with Adopt at 0, changes nothing.
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  // Read only as ?20 in the conflict guard; any value other than 1 leaves a tie to the stored row.
  AdoptFlag Adopt = 0;
  template <class = void>
  auto Fields() const {
    // Bound by position: PrescribedAt is eighth and fills ?8, DeletedAt fills ?19, and Adopt must
    // stay last to reach ?20.
    return Tie(Uuid, ConsultationUuid, PatientUuid, PractitionerUuid, DuplicatedFromUuid,
               OrdonnanceNumber, Place, PrescribedAt, OverallDuration, Diagnosis, Notes, PatientAge,
               Weight, Height, VoidReason, VoidedAt, CreatedAt, UpdatedAt, DeletedAt, Adopt);
  }
};

// Shared by the three statements below so that each returns the same columns in the same order. It
// has to be a macro, since only string literals are joined by the compiler.
#define NV_SYNC_PRESCRIPTION_COLUMNS_                                                    \
  "id, uuid, consultation_uuid, patient_uuid, practitioner_uuid, duplicated_from_uuid, " \
  "ordonnance_number, place, prescribed_at, overall_duration, diagnosis, notes, "        \
  "patient_age, weight, height, void_reason, voided_at, created_at, updated_at, deleted_at"

// The strict comparison leaves out the cursor row itself, so passing the last row of a page as the
// next cursor moves forward without repeating it.
inline constexpr std::string_view kListPrescriptionsChangedSince =
    "-- name: ListPrescriptionsChangedSince :many\n"
    "SELECT " NV_SYNC_PRESCRIPTION_COLUMNS_
    " FROM prescriptions\n"
    "WHERE (updated_at, id) > (?1, ?2) ORDER BY updated_at, id LIMIT ?3";

// Only a clash on uuid becomes an update. A clash with any other unique constraint would still
// fail the statement as an error, which is different from the no-rows result of a lost comparison.
inline constexpr std::string_view kApplySyncedPrescription =
    "-- name: ApplySyncedPrescription :one\n"
    "INSERT INTO prescriptions (uuid, consultation_uuid, patient_uuid,\n"
    "  practitioner_uuid, duplicated_from_uuid, ordonnance_number, place,\n"
    "  prescribed_at, overall_duration, diagnosis, notes, patient_age, weight, height,\n"
    "  void_reason, voided_at, created_at, updated_at, deleted_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16,\n"
    "  ?17, ?18, ?19)\n"
    "ON CONFLICT (uuid) DO UPDATE SET\n"
    "  consultation_uuid = excluded.consultation_uuid,\n"
    "  patient_uuid = excluded.patient_uuid,\n"
    "  practitioner_uuid = excluded.practitioner_uuid,\n"
    "  duplicated_from_uuid = excluded.duplicated_from_uuid,\n"
    "  ordonnance_number = excluded.ordonnance_number, place = excluded.place,\n"
    "  prescribed_at = excluded.prescribed_at,\n"
    "  overall_duration = excluded.overall_duration, diagnosis = excluded.diagnosis,\n"
    "  notes = excluded.notes, patient_age = excluded.patient_age,\n"
    "  weight = excluded.weight, height = excluded.height,\n"
    "  void_reason = excluded.void_reason, voided_at = excluded.voided_at,\n"
    "  created_at = excluded.created_at, updated_at = excluded.updated_at,\n"
    "  deleted_at = excluded.deleted_at\n"
    "WHERE prescriptions.updated_at < excluded.updated_at\n"
    "   OR (?20 = 1 AND prescriptions.updated_at = excluded.updated_at)\n"
    "RETURNING " NV_SYNC_PRESCRIPTION_COLUMNS_;

// The station's row of a uuid, soft-deleted or not: the copy a pulled record met.
inline constexpr std::string_view kGetPrescriptionForSync =
    "-- name: GetPrescriptionForSync :one\n"
    "SELECT " NV_SYNC_PRESCRIPTION_COLUMNS_ " FROM prescriptions WHERE uuid = ?";

#undef NV_SYNC_PRESCRIPTION_COLUMNS_

Result<std::vector<Prescription>> ListPrescriptionsChangedSince(Dbtx& db,
                                                                const ChangedSinceParams& params);
Result<Prescription> GetPrescriptionForSync(Dbtx& db, std::string_view uuid);
// The written row; the no-rows error when the stored copy kept its place.
Result<Prescription> ApplySyncedPrescription(Dbtx& db, const ApplySyncedPrescriptionParams& params);

}  // namespace norvessa::models
