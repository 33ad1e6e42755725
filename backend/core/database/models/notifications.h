#pragma once

// notifications.sql: the notification inbox's row record, the statements of the inbox and
// of its create-once insert, and the overdue queries the scanner raises from.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/database/models/fields.h"

namespace norvessa::models {

struct Notification {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string Type;
  std::string Severity;
  std::optional<std::string> PatientUuid;
  std::optional<std::string> PatientName;
  std::optional<std::string> OccurredAt;
  std::optional<std::string> Detail;
  std::optional<std::string> EntityType;
  std::optional<std::string> EntityUuid;
  std::string DedupeKey;
  std::int64_t IsRead = 0;
  std::optional<std::string> ReadAt;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;

  static constexpr std::array<std::string_view, 16> kColumns{
      "id",          "uuid",       "type",        "severity",    "patient_uuid", "patient_name",
      "occurred_at", "detail",     "entity_type", "entity_uuid", "dedupe_key",   "is_read",
      "read_at",     "created_at", "updated_at",  "deleted_at"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, Type, Severity, PatientUuid, PatientName, OccurredAt, Detail, EntityType,
               EntityUuid, DedupeKey, IsRead, ReadAt, CreatedAt, UpdatedAt, DeletedAt);
  }
};

#define NV_NOTIFICATION_COLUMNS                                                              \
  "id, uuid, type, severity, patient_uuid, patient_name, occurred_at, detail, entity_type, " \
  "entity_uuid, dedupe_key, is_read, read_at, created_at, updated_at, deleted_at"

struct CreateNotificationIfNotExistsParams {
  std::string Uuid;
  std::string Type;
  std::string Severity;
  std::optional<std::string> PatientUuid;
  std::optional<std::string> PatientName;
  std::optional<std::string> OccurredAt;
  std::optional<std::string> Detail;
  std::optional<std::string> EntityType;
  std::optional<std::string> EntityUuid;
  std::string DedupeKey;

  template <class = void>
  auto Fields() const {
    return Tie(Uuid, Type, Severity, PatientUuid, PatientName, OccurredAt, Detail, EntityType,
               EntityUuid, DedupeKey);
  }
};

// A trigger raised before (any state, dismissed included) inserts nothing and returns no
// row, which callers read as "already raised".
inline constexpr std::string_view kCreateNotificationIfNotExists =
    "-- name: CreateNotificationIfNotExists :one\n"
    "INSERT INTO notifications (uuid, type, severity, patient_uuid, patient_name, occurred_at, "
    "detail, entity_type, entity_uuid, dedupe_key) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT (dedupe_key) DO NOTHING RETURNING " NV_NOTIFICATION_COLUMNS;

// Unread first, newest first within each group; the id breaks ties of one millisecond.
inline constexpr std::string_view kListNotifications =
    "-- name: ListNotifications :many\n"
    "SELECT " NV_NOTIFICATION_COLUMNS
    " FROM notifications WHERE deleted_at IS NULL"
    " ORDER BY is_read ASC, created_at DESC, id DESC LIMIT ?";

inline constexpr std::string_view kCountUnreadNotifications =
    R"sql(-- name: CountUnreadNotifications :one
SELECT COUNT(*) FROM notifications WHERE deleted_at IS NULL AND is_read = 0)sql";

// Marking a read row again moves read_at to the latest marking.
inline constexpr std::string_view kMarkNotificationRead =
    "-- name: MarkNotificationRead :one\n"
    "UPDATE notifications SET is_read = 1, read_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), "
    "updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') "
    "WHERE uuid = ? AND deleted_at IS NULL RETURNING " NV_NOTIFICATION_COLUMNS;

inline constexpr std::string_view kMarkAllNotificationsRead =
    R"sql(-- name: MarkAllNotificationsRead :exec
UPDATE notifications SET is_read = 1, read_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
       updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE deleted_at IS NULL AND is_read = 0)sql";

// The dismissed row keeps its dedupe_key, so its trigger is never raised again.
inline constexpr std::string_view kDismissNotification =
    "-- name: DismissNotification :one\n"
    "UPDATE notifications SET deleted_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), "
    "updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') "
    "WHERE uuid = ? AND deleted_at IS NULL RETURNING " NV_NOTIFICATION_COLUMNS;

#undef NV_NOTIFICATION_COLUMNS

// ---- what the scanner looks for ----

// Every trigger raised so far, dismissed ones included: a pass skips these without an
// insert each.
inline constexpr std::string_view kListNotificationDedupeKeys =
    R"sql(-- name: ListNotificationDedupeKeys :many
SELECT dedupe_key FROM notifications)sql";

struct ListOverdueScheduledAppointmentsRow {
  std::string AppointmentUuid;
  std::string PatientUuid;
  std::optional<std::string> ScheduledAt;
  std::optional<std::string> PatientName;
  std::optional<std::string> PatientPhone;

  static constexpr std::array<std::string_view, 5> kColumns{
      "appointment_uuid", "patient_uuid", "scheduled_at", "patient_name", "patient_phone"};
  template <class = void>
  auto Fields() {
    return Tie(AppointmentUuid, PatientUuid, ScheduledAt, PatientName, PatientPhone);
  }
};

struct ListOverdueFollowUpsRow {
  std::string ConsultationUuid;
  std::string PatientUuid;
  std::optional<std::string> FollowUpDate;
  std::optional<std::string> PatientName;
  std::optional<std::string> PatientPhone;

  static constexpr std::array<std::string_view, 5> kColumns{
      "consultation_uuid", "patient_uuid", "follow_up_date", "patient_name", "patient_phone"};
  template <class = void>
  auto Fields() {
    return Tie(ConsultationUuid, PatientUuid, FollowUpDate, PatientName, PatientPhone);
  }
};

struct ListOverdueLabResultsRow {
  std::string LabRequestItemUuid;
  std::string LabRequestUuid;
  std::string PatientUuid;
  std::string TestName;
  std::string OrderedAt;
  std::optional<std::string> PatientName;

  static constexpr std::array<std::string_view, 6> kColumns{
      "lab_request_item_uuid", "lab_request_uuid", "patient_uuid",
      "test_name",             "ordered_at",       "patient_name"};
  template <class = void>
  auto Fields() {
    return Tie(LabRequestItemUuid, LabRequestUuid, PatientUuid, TestName, OrderedAt, PatientName);
  }
};

// Live visits still "scheduled" or "arrived" whose booked instant is at or before the
// cut-off (compared as text); walk-ins have no booked instant and never appear. The
// patient's own deletion does not matter.
inline constexpr std::string_view kListOverdueScheduledAppointments =
    R"sql(-- name: ListOverdueScheduledAppointments :many
SELECT a.uuid AS appointment_uuid, a.patient_uuid AS patient_uuid,
       a.scheduled_at AS scheduled_at, p.full_name AS patient_name,
       p.phone_number AS patient_phone
FROM appointments a
JOIN patients p ON p.uuid = a.patient_uuid
WHERE a.deleted_at IS NULL
  AND a.status IN ('scheduled', 'arrived')
  AND a.scheduled_at IS NOT NULL AND a.scheduled_at <= ?)sql";

// Per patient only the latest live consultation counts (date, then creation, then row).
// Its follow-up day must be set (an empty text is a cleared date) and on or before the
// cut-off day. Any later live consultation would itself be the latest, so "a consultation
// dated after the follow-up day" is the latest one's own date. A live, not cancelled, not
// missed visit booked at or after the follow-up day (compared as text, so a booking on
// that UTC day counts) honours it.
inline constexpr std::string_view kListOverdueFollowUps =
    R"sql(-- name: ListOverdueFollowUps :many
WITH latest AS (
  SELECT c.uuid, c.patient_uuid, c.consultation_date, c.follow_up_date,
         ROW_NUMBER() OVER (PARTITION BY c.patient_uuid
                            ORDER BY c.consultation_date DESC, c.created_at DESC,
                                     c.id DESC) AS rank_in_patient
  FROM consultations c
  WHERE c.deleted_at IS NULL
)
SELECT l.uuid AS consultation_uuid, l.patient_uuid AS patient_uuid,
       l.follow_up_date AS follow_up_date, p.full_name AS patient_name,
       p.phone_number AS patient_phone
FROM latest l
JOIN patients p ON p.uuid = l.patient_uuid
WHERE l.rank_in_patient = 1
  AND l.follow_up_date IS NOT NULL AND l.follow_up_date <> ''
  AND l.follow_up_date <= ?1
  AND l.consultation_date <= l.follow_up_date
  AND NOT EXISTS (
    SELECT 1 FROM appointments a
    WHERE a.patient_uuid = l.patient_uuid AND a.deleted_at IS NULL
      AND a.status NOT IN ('cancelled', 'no_show')
      AND a.scheduled_at >= l.follow_up_date))sql";

// Live items with neither a result text nor a result file, of a live request that is not
// voided and was made at or before the cut-off, unless the request's visit (deleted or
// not) was cancelled or missed.
inline constexpr std::string_view kListOverdueLabResults =
    R"sql(-- name: ListOverdueLabResults :many
SELECT i.uuid AS lab_request_item_uuid, r.uuid AS lab_request_uuid,
       r.patient_uuid AS patient_uuid, i.name AS test_name, r.requested_at AS ordered_at,
       p.full_name AS patient_name
FROM lab_request_items i
JOIN lab_requests r ON r.uuid = i.lab_request_uuid
JOIN patients p ON p.uuid = r.patient_uuid
LEFT JOIN appointments a ON a.uuid = r.appointment_uuid
WHERE i.deleted_at IS NULL
  AND i.result_text IS NULL AND i.result_upload_uuid IS NULL
  AND r.deleted_at IS NULL AND r.voided_at IS NULL
  AND r.requested_at <= ?
  AND (a.uuid IS NULL OR a.status NOT IN ('cancelled', 'no_show')))sql";

}  // namespace norvessa::models
