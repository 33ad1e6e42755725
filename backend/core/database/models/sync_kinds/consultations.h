/*
 * Moves consultations between databases through a cursor-based feed and a last-writer-wins upsert.
 * A reader pages through the feed by passing the updated_at and id of the last row it saw; each
 * record is then applied by uuid, and the stored row changes only if the incoming one is newer or
 * wins a tie. The row id is local: it is read back but never bound on a write, so the uuid alone
 * identifies a consultation across databases.
 */
#pragma once

// The consultations kind's change feed and apply statement. The apply statement never binds
// `has_unresolved_conflict`: a flag raised by a conflict stays raised.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/consultations.h"
#include "core/database/models/fields.h"
#include "core/database/models/query.h"
#include "core/database/models/sync_kinds/feed.h"

namespace norvessa::models {

// One full record, not a patch. The update sets each bound column without a COALESCE, so an absent
// Diagnosis or Plan replaces a stored one.
struct ApplySyncedConsultationParams {
  std::string Uuid;
  std::string PatientUuid;
  std::optional<std::string> AppointmentUuid;
  std::string PractitionerUuid;
  std::string ConsultationDate;
  std::optional<std::string> FollowUpDate;
  std::optional<std::string> Weight;
  std::optional<std::string> Height;
  std::optional<std::string> BloodPressure;
  std::optional<std::string> Temperature;
  std::optional<std::string> Motif;
  std::optional<std::string> ExamNotes;
  std::optional<std::string> Diagnosis;
  std::optional<std::string> Plan;
  std::int64_t IsActive = 0;
  std::string CreatedAt;
  // Compared with the stored value to decide which copy wins. As text, times must share one format
  // that sorts in time order: "9:30" would sort after "10:00".
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  // Used only in the WHERE clause, as ?19, to let a record with the same updated_at replace the
  // stored one.
  AdoptFlag Adopt = 0;
  template <class = void>
  auto Fields() const {
    // The order here follows the statement's numbers: Uuid is ?1, IsActive ?15, Adopt ?19. Moving
    // a field means renumbering the SQL.
    return Tie(Uuid, PatientUuid, AppointmentUuid, PractitionerUuid, ConsultationDate, FollowUpDate,
               Weight, Height, BloodPressure, Temperature, Motif, ExamNotes, Diagnosis, Plan,
               IsActive, CreatedAt, UpdatedAt, DeletedAt, Adopt);
  }
};

// A macro rather than a constant, because the compiler joins adjacent string literals only. The
// quotes keep plan a column name where SQL treats it as a keyword.
#define NV_SYNC_CONSULTATION_COLUMNS_                                                \
  "id, uuid, patient_uuid, appointment_uuid, practitioner_uuid, consultation_date, " \
  "follow_up_date, weight, height, blood_pressure, temperature, motif, exam_notes, " \
  "diagnosis, \"plan\", is_active, has_unresolved_conflict, created_at, updated_at, deleted_at"

inline constexpr std::string_view kListConsultationsChangedSince =
    "-- name: ListConsultationsChangedSince :many\n"
    "SELECT " NV_SYNC_CONSULTATION_COLUMNS_
    " FROM consultations\n"
    "WHERE (updated_at, id) > (?1, ?2) ORDER BY updated_at, id LIMIT ?3";

// Applying a record twice is harmless: the first run stores its updated_at, the second finds equal
// times and, with ?19 at 0, writes nothing.
inline constexpr std::string_view kApplySyncedConsultation =
    "-- name: ApplySyncedConsultation :one\n"
    "INSERT INTO consultations (uuid, patient_uuid, appointment_uuid, practitioner_uuid,\n"
    "  consultation_date, follow_up_date, weight, height, blood_pressure, temperature, motif,\n"
    "  exam_notes, diagnosis, \"plan\", is_active, created_at, updated_at, deleted_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)\n"
    "ON CONFLICT (uuid) DO UPDATE SET\n"
    "  patient_uuid = excluded.patient_uuid, appointment_uuid = excluded.appointment_uuid,\n"
    "  practitioner_uuid = excluded.practitioner_uuid,\n"
    "  consultation_date = excluded.consultation_date,\n"
    "  follow_up_date = excluded.follow_up_date, weight = excluded.weight,\n"
    "  height = excluded.height, blood_pressure = excluded.blood_pressure,\n"
    "  temperature = excluded.temperature, motif = excluded.motif,\n"
    "  exam_notes = excluded.exam_notes, diagnosis = excluded.diagnosis,\n"
    "  \"plan\" = excluded.\"plan\", is_active = excluded.is_active,\n"
    "  created_at = excluded.created_at, updated_at = excluded.updated_at,\n"
    "  deleted_at = excluded.deleted_at\n"
    "WHERE consultations.updated_at < excluded.updated_at\n"
    "   OR (?19 = 1 AND consultations.updated_at = excluded.updated_at)\n"
    "RETURNING " NV_SYNC_CONSULTATION_COLUMNS_;

// The station's row of a uuid, soft-deleted or not: the copy a pulled record met.
inline constexpr std::string_view kGetConsultationForSync =
    "-- name: GetConsultationForSync :one\n"
    "SELECT " NV_SYNC_CONSULTATION_COLUMNS_ " FROM consultations WHERE uuid = ?";

#undef NV_SYNC_CONSULTATION_COLUMNS_

Result<std::vector<Consultation>> ListConsultationsChangedSince(Dbtx& db,
                                                                const ChangedSinceParams& params);
Result<Consultation> GetConsultationForSync(Dbtx& db, std::string_view uuid);
// The written row; the no-rows error when the stored copy kept its place.
Result<Consultation> ApplySyncedConsultation(Dbtx& db, const ApplySyncedConsultationParams& params);

}  // namespace norvessa::models
