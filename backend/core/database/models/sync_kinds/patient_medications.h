/*
 * Holds the SQL and parameters for reading changed medications and for storing those that come
 * from elsewhere. The feed statement walks rows by (updated_at, id), and the apply statement keys
 * on uuid, so one medication stays one row however often it is applied. Which copy survives
 * depends on updated_at, with the adopt flag for ties, and the lookup shows the stored copy when
 * the incoming one lost.
 */
#pragma once

// The patient_medications kind's change feed and apply statement (a medication on a patient's
// record).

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

// Fields map to ?1 to ?17 in order, with the flag as ?18. The defaults cover the two integer
// fields only; a required string left unset is an empty string, not an absent value.
struct ApplySyncedPatientMedicationParams {
  std::string Uuid;
  std::string PatientUuid;
  std::string DrugName;
  std::optional<std::string> Dosage;
  std::optional<std::string> Frequency;
  std::optional<std::string> Route;
  std::optional<std::string> Instructions;
  std::optional<std::string> StartedAt;
  std::optional<std::string> EndedAt;
  // Stored as given: the apply statement does not derive it from EndedAt or check that the two
  // agree.
  std::string Status;
  std::int64_t IsChronic = 0;
  // This and the prescription are referred to by uuid and not by id, since ids are assigned by
  // each table and are not carried by the apply statement.
  std::optional<std::string> PractitionerUuid;
  std::optional<std::string> PrescriptionUuid;
  std::optional<std::string> Notes;
  std::string CreatedAt;
  // Bound as text and compared with the stored value, so writers have to use one format whose text
  // order is also time order.
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  AdoptFlag Adopt = 0;
  template <class = void>
  auto Fields() const {
    // Dosage to EndedAt are neighbours of the same type, so the compiler cannot notice a wrong
    // order; check any change against the column list of the INSERT.
    return Tie(Uuid, PatientUuid, DrugName, Dosage, Frequency, Route, Instructions, StartedAt,
               EndedAt, Status, IsChronic, PractitionerUuid, PrescriptionUuid, Notes, CreatedAt,
               UpdatedAt, DeletedAt, Adopt);
  }
};

// The order of these names is the order in which the row's values come back, so a change here also
// concerns the field order of PatientMedication.
#define NV_SYNC_PATIENT_MEDICATION_COLUMNS_                                                 \
  "id, uuid, patient_uuid, drug_name, dosage, frequency, route, instructions, started_at, " \
  "ended_at, status, is_chronic, practitioner_uuid, prescription_uuid, notes, created_at, " \
  "updated_at, deleted_at"

// A medication changed again while a reader is paging moves to a later place in the order and can
// be seen twice. That is harmless for the apply statement, which refuses a second copy of equal
// updated_at when the flag is 0.
inline constexpr std::string_view kListPatientMedicationsChangedSince =
    "-- name: ListPatientMedicationsChangedSince :many\n"
    "SELECT " NV_SYNC_PATIENT_MEDICATION_COLUMNS_
    " FROM patient_medications\n"
    "WHERE (updated_at, id) > (?1, ?2) ORDER BY updated_at, id LIMIT ?3";

// The SET list has no fallback to the stored value, so a NULL dosage or end time in a winning row
// erases the one held. A new column needs a place in the INSERT list, VALUES and SET, and moves
// the flag on from ?18.
inline constexpr std::string_view kApplySyncedPatientMedication =
    "-- name: ApplySyncedPatientMedication :one\n"
    "INSERT INTO patient_medications (uuid, patient_uuid, drug_name, dosage, frequency,\n"
    "  route, instructions, started_at, ended_at, status, is_chronic,\n"
    "  practitioner_uuid, prescription_uuid, notes, created_at, updated_at, deleted_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)\n"
    "ON CONFLICT (uuid) DO UPDATE SET\n"
    "  patient_uuid = excluded.patient_uuid, drug_name = excluded.drug_name,\n"
    "  dosage = excluded.dosage, frequency = excluded.frequency,\n"
    "  route = excluded.route, instructions = excluded.instructions,\n"
    "  started_at = excluded.started_at, ended_at = excluded.ended_at,\n"
    "  status = excluded.status, is_chronic = excluded.is_chronic,\n"
    "  practitioner_uuid = excluded.practitioner_uuid,\n"
    "  prescription_uuid = excluded.prescription_uuid, notes = excluded.notes,\n"
    "  created_at = excluded.created_at, updated_at = excluded.updated_at,\n"
    "  deleted_at = excluded.deleted_at\n"
    "WHERE patient_medications.updated_at < excluded.updated_at\n"
    "   OR (?18 = 1 AND patient_medications.updated_at = excluded.updated_at)\n"
    "RETURNING " NV_SYNC_PATIENT_MEDICATION_COLUMNS_;

// The station's row of a uuid, soft-deleted or not: the copy a pulled record met.
inline constexpr std::string_view kGetPatientMedicationForSync =
    "-- name: GetPatientMedicationForSync :one\n"
    "SELECT " NV_SYNC_PATIENT_MEDICATION_COLUMNS_ " FROM patient_medications WHERE uuid = ?";

#undef NV_SYNC_PATIENT_MEDICATION_COLUMNS_

Result<std::vector<PatientMedication>> ListPatientMedicationsChangedSince(
    Dbtx& db, const ChangedSinceParams& params);
Result<PatientMedication> GetPatientMedicationForSync(Dbtx& db, std::string_view uuid);
// The written row; the no-rows error when the stored copy kept its place.
Result<PatientMedication> ApplySyncedPatientMedication(
    Dbtx& db, const ApplySyncedPatientMedicationParams& params);

}  // namespace norvessa::models
