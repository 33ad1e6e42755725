#pragma once

// appointments.sql: the appointments table's row record and its read of one live visit.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace norvessa::models {

struct Appointment {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string PatientUuid;
  std::string PractitionerUuid;
  std::optional<std::string> ScheduledAt;
  std::string Status;
  std::string VisitType;
  std::optional<std::string> ArrivedAt;
  std::optional<std::string> Notes;
  std::int64_t IsActive = 0;
  std::int64_t HasUnresolvedConflict = 0;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;

  static constexpr std::array<std::string_view, 14> kColumns{"id",
                                                             "uuid",
                                                             "patient_uuid",
                                                             "practitioner_uuid",
                                                             "scheduled_at",
                                                             "status",
                                                             "visit_type",
                                                             "arrived_at",
                                                             "notes",
                                                             "is_active",
                                                             "has_unresolved_conflict",
                                                             "created_at",
                                                             "updated_at",
                                                             "deleted_at"};
  auto Fields() {
    return std::tie(ID, Uuid, PatientUuid, PractitionerUuid, ScheduledAt, Status, VisitType,
                    ArrivedAt, Notes, IsActive, HasUnresolvedConflict, CreatedAt, UpdatedAt,
                    DeletedAt);
  }
};

inline constexpr std::string_view kGetAppointmentByUUID = R"sql(-- name: GetAppointmentByUUID :one
SELECT id, uuid, patient_uuid, practitioner_uuid, scheduled_at, status, visit_type, arrived_at,
       notes, is_active, has_unresolved_conflict, created_at, updated_at, deleted_at
FROM appointments WHERE uuid = ? AND deleted_at IS NULL LIMIT 1)sql";

}  // namespace norvessa::models
