#pragma once

// notifications.sql: the notification inbox's row record and the statements of the inbox
// and of its create-once insert.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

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
  auto Fields() {
    return std::tie(ID, Uuid, Type, Severity, PatientUuid, PatientName, OccurredAt, Detail,
                    EntityType, EntityUuid, DedupeKey, IsRead, ReadAt, CreatedAt, UpdatedAt,
                    DeletedAt);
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

  auto Fields() const {
    return std::tie(Uuid, Type, Severity, PatientUuid, PatientName, OccurredAt, Detail, EntityType,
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

}  // namespace norvessa::models
