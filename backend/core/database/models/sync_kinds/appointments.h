#pragma once

// The appointments kind's change feed and apply statement. The apply statement never binds
// `has_unresolved_conflict`: a flag raised by a conflict stays raised.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/appointments.h"
#include "core/database/models/fields.h"
#include "core/database/models/query.h"
#include "core/database/models/sync_kinds/feed.h"

namespace norvessa::models {

struct ApplySyncedAppointmentParams {
  std::string Uuid;
  std::string PatientUuid;
  std::string PractitionerUuid;
  std::optional<std::string> ScheduledAt;
  std::string Status;
  std::string VisitType;
  std::optional<std::string> ArrivedAt;
  std::optional<std::string> Notes;
  std::int64_t IsActive = 0;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  AdoptFlag Adopt = 0;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, PatientUuid, PractitionerUuid, ScheduledAt, Status, VisitType, ArrivedAt,
               Notes, IsActive, CreatedAt, UpdatedAt, DeletedAt, Adopt);
  }
};

#define NV_SYNC_APPOINTMENT_COLUMNS_                                                          \
  "id, uuid, patient_uuid, practitioner_uuid, scheduled_at, status, visit_type, arrived_at, " \
  "notes, is_active, has_unresolved_conflict, created_at, updated_at, deleted_at"

inline constexpr std::string_view kListAppointmentsChangedSince =
    "-- name: ListAppointmentsChangedSince :many\n"
    "SELECT " NV_SYNC_APPOINTMENT_COLUMNS_
    " FROM appointments\n"
    "WHERE (updated_at, id) > (?1, ?2) ORDER BY updated_at, id LIMIT ?3";

inline constexpr std::string_view kApplySyncedAppointment =
    "-- name: ApplySyncedAppointment :one\n"
    "INSERT INTO appointments (uuid, patient_uuid, practitioner_uuid, scheduled_at, status,\n"
    "  visit_type, arrived_at, notes, is_active, created_at, updated_at, deleted_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)\n"
    "ON CONFLICT (uuid) DO UPDATE SET\n"
    "  patient_uuid = excluded.patient_uuid, practitioner_uuid = excluded.practitioner_uuid,\n"
    "  scheduled_at = excluded.scheduled_at, status = excluded.status,\n"
    "  visit_type = excluded.visit_type, arrived_at = excluded.arrived_at,\n"
    "  notes = excluded.notes, is_active = excluded.is_active,\n"
    "  created_at = excluded.created_at, updated_at = excluded.updated_at,\n"
    "  deleted_at = excluded.deleted_at\n"
    "WHERE appointments.updated_at < excluded.updated_at\n"
    "   OR (?13 = 1 AND appointments.updated_at = excluded.updated_at)\n"
    "RETURNING " NV_SYNC_APPOINTMENT_COLUMNS_;

// The station's row of a uuid, soft-deleted or not: the copy a pulled record met.
inline constexpr std::string_view kGetAppointmentForSync =
    "-- name: GetAppointmentForSync :one\n"
    "SELECT " NV_SYNC_APPOINTMENT_COLUMNS_ " FROM appointments WHERE uuid = ?";

#undef NV_SYNC_APPOINTMENT_COLUMNS_

Result<std::vector<Appointment>> ListAppointmentsChangedSince(Dbtx& db,
                                                              const ChangedSinceParams& params);
Result<Appointment> GetAppointmentForSync(Dbtx& db, std::string_view uuid);
// The written row; the no-rows error when the stored copy kept its place.
Result<Appointment> ApplySyncedAppointment(Dbtx& db, const ApplySyncedAppointmentParams& params);

}  // namespace norvessa::models
