#pragma once

// A patient's latest visits and their totals: the recent-visit lists of appointments.sql
// and consultations.sql and the two counts beside them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/database/models/fields.h"

namespace norvessa::models {

struct ListRecentPatientAppointmentsRow {
  std::string Uuid;
  std::optional<std::string> ScheduledAt;
  std::string Status;
  std::string VisitType;
  std::optional<std::string> Notes;
  std::string PractitionerUuid;
  std::optional<std::string> PractitionerName;
  std::optional<std::string> PractitionerSpecialty;
  std::int64_t ConsultationCount = 0;
  std::string CreatedAt;

  static constexpr std::array<std::string_view, 10> kColumns{"uuid",
                                                             "scheduled_at",
                                                             "status",
                                                             "visit_type",
                                                             "notes",
                                                             "practitioner_uuid",
                                                             "practitioner_name",
                                                             "practitioner_specialty",
                                                             "consultation_count",
                                                             "created_at"};
  template <class = void>
  auto Fields() {
    return Tie(Uuid, ScheduledAt, Status, VisitType, Notes, PractitionerUuid, PractitionerName,
               PractitionerSpecialty, ConsultationCount, CreatedAt);
  }
};

struct ListRecentPatientAppointmentsParams {
  std::string PatientUuid;
  std::int64_t Limit = 0;
  template <class = void>
  auto Fields() const {
    return Tie(PatientUuid, Limit);
  }
};

// Newest visit time first: the booked time, or the creation time of a walk-in. The count of
// consultations keeps to their appointment's index, as the day board's does.
inline constexpr std::string_view kListRecentPatientAppointments =
    R"sql(-- name: ListRecentPatientAppointments :many
SELECT a.uuid, a.scheduled_at, a.status, a.visit_type, a.notes, a.practitioner_uuid,
       pr.full_name AS practitioner_name, pr.specialty AS practitioner_specialty,
       CAST((SELECT COUNT(*) FROM consultations c
               INDEXED BY idx_consultations_appointment_uuid
             WHERE c.appointment_uuid = a.uuid AND +c.deleted_at IS NULL) AS INTEGER)
         AS consultation_count,
       a.created_at
FROM appointments a
LEFT JOIN practitioners pr ON pr.uuid = a.practitioner_uuid
WHERE a.patient_uuid = ? AND a.deleted_at IS NULL
ORDER BY COALESCE(a.scheduled_at, a.created_at) DESC
LIMIT ?)sql";

struct ListRecentPatientConsultationsRow {
  std::string Uuid;
  std::string ConsultationDate;
  std::optional<std::string> FollowUpDate;
  std::optional<std::string> Motif;
  std::optional<std::string> Diagnosis;
  std::optional<std::string> Plan;
  std::optional<std::string> Weight;
  std::optional<std::string> Height;
  std::optional<std::string> BloodPressure;
  std::optional<std::string> Temperature;
  std::string PractitionerUuid;
  std::optional<std::string> PractitionerName;
  std::int64_t PrescriptionCount = 0;
  std::string CreatedAt;

  static constexpr std::array<std::string_view, 14> kColumns{"uuid",
                                                             "consultation_date",
                                                             "follow_up_date",
                                                             "motif",
                                                             "diagnosis",
                                                             "plan",
                                                             "weight",
                                                             "height",
                                                             "blood_pressure",
                                                             "temperature",
                                                             "practitioner_uuid",
                                                             "practitioner_name",
                                                             "prescription_count",
                                                             "created_at"};
  template <class = void>
  auto Fields() {
    return Tie(Uuid, ConsultationDate, FollowUpDate, Motif, Diagnosis, Plan, Weight, Height,
               BloodPressure, Temperature, PractitionerUuid, PractitionerName, PrescriptionCount,
               CreatedAt);
  }
};

struct ListRecentPatientConsultationsParams {
  std::string PatientUuid;
  std::int64_t Limit = 0;
  template <class = void>
  auto Fields() const {
    return Tie(PatientUuid, Limit);
  }
};

inline constexpr std::string_view kListRecentPatientConsultations =
    R"sql(-- name: ListRecentPatientConsultations :many
SELECT c.uuid, c.consultation_date, c.follow_up_date, c.motif, c.diagnosis, c."plan",
       c.weight, c.height, c.blood_pressure, c.temperature, c.practitioner_uuid,
       pr.full_name AS practitioner_name,
       CAST((SELECT COUNT(*) FROM prescriptions rx
             WHERE rx.consultation_uuid = c.uuid AND rx.deleted_at IS NULL) AS INTEGER)
         AS prescription_count,
       c.created_at
FROM consultations c
LEFT JOIN practitioners pr ON pr.uuid = c.practitioner_uuid
WHERE c.patient_uuid = ? AND c.deleted_at IS NULL
ORDER BY c.consultation_date DESC, c.created_at DESC
LIMIT ?)sql";

inline constexpr std::string_view kCountPatientConsultations =
    R"sql(-- name: CountPatientConsultations :one
SELECT COUNT(*) FROM consultations WHERE patient_uuid = ? AND deleted_at IS NULL)sql";

inline constexpr std::string_view kCountPatientAppointments =
    R"sql(-- name: CountPatientAppointments :one
SELECT COUNT(*) FROM appointments WHERE patient_uuid = ? AND deleted_at IS NULL)sql";

}  // namespace norvessa::models
