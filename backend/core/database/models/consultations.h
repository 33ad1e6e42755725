#pragma once

// consultations.sql: the consultations table's row record and its read of one live
// consultation.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace norvessa::models {

struct Consultation {
  std::int64_t ID = 0;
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
  std::int64_t HasUnresolvedConflict = 0;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;

  static constexpr std::array<std::string_view, 20> kColumns{"id",
                                                             "uuid",
                                                             "patient_uuid",
                                                             "appointment_uuid",
                                                             "practitioner_uuid",
                                                             "consultation_date",
                                                             "follow_up_date",
                                                             "weight",
                                                             "height",
                                                             "blood_pressure",
                                                             "temperature",
                                                             "motif",
                                                             "exam_notes",
                                                             "diagnosis",
                                                             "plan",
                                                             "is_active",
                                                             "has_unresolved_conflict",
                                                             "created_at",
                                                             "updated_at",
                                                             "deleted_at"};
  auto Fields() {
    return std::tie(ID, Uuid, PatientUuid, AppointmentUuid, PractitionerUuid, ConsultationDate,
                    FollowUpDate, Weight, Height, BloodPressure, Temperature, Motif, ExamNotes,
                    Diagnosis, Plan, IsActive, HasUnresolvedConflict, CreatedAt, UpdatedAt,
                    DeletedAt);
  }
};

// "plan" is also a keyword of SQLite: statements that return whole rows quote it.
inline constexpr std::string_view kGetConsultationByUUID =
    R"sql(-- name: GetConsultationByUUID :one
SELECT id, uuid, patient_uuid, appointment_uuid, practitioner_uuid, consultation_date,
       follow_up_date, weight, height, blood_pressure, temperature, motif, exam_notes, diagnosis,
       "plan", is_active, has_unresolved_conflict, created_at, updated_at, deleted_at
FROM consultations WHERE uuid = ? AND deleted_at IS NULL LIMIT 1)sql";

}  // namespace norvessa::models
