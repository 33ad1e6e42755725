/*
 * Holds the SQL and parameters that synchronise notifications, where a record can clash in two
 * ways. A clash on uuid is settled inside the apply statement, by comparing times. A clash on the
 * dedupe key is not, so the pull asks about the key first and applies the record only after that.
 * The feed reads local rows after a cursor, and the lookup finds one row by uuid.
 */
#pragma once

// The notifications kind's change feed and apply statement, and the question the pull asks
// before writing: is the notice already here under another uuid? Stations that each raise
// the same notice give it the same `dedupe_key` (unique) under different uuids.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/fields.h"
#include "core/database/models/notifications.h"
#include "core/database/models/query.h"
#include "core/database/models/sync_kinds/feed.h"

namespace norvessa::models {

// Carries the read state as well as the notice itself, so an accepted record also replaces IsRead
// and ReadAt: the newer copy decides whether the notice counts as read.
struct ApplySyncedNotificationParams {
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
  AdoptFlag Adopt = 0;
  template <class = void>
  auto Fields() const {
    // Placeholder order: Uuid is ?1, DedupeKey ?10, DeletedAt ?15 and Adopt ?16. The insert list
    // and the numbers in the apply statement depend on it.
    return Tie(Uuid, Type, Severity, PatientUuid, PatientName, OccurredAt, Detail, EntityType,
               EntityUuid, DedupeKey, IsRead, ReadAt, CreatedAt, UpdatedAt, DeletedAt, Adopt);
  }
};

#define NV_SYNC_NOTIFICATION_COLUMNS_                                                        \
  "id, uuid, type, severity, patient_uuid, patient_name, occurred_at, detail, entity_type, " \
  "entity_uuid, dedupe_key, is_read, read_at, created_at, updated_at, deleted_at"

// Reads on from a (time, id) pair. With the cursor (T, 4) and a page of 2, the rows (T, 5), (T, 6)
// and (T, 9) give the first two, and the cursor (T, 6) then gives the third.
inline constexpr std::string_view kListNotificationsChangedSince =
    "-- name: ListNotificationsChangedSince :many\n"
    "SELECT " NV_SYNC_NOTIFICATION_COLUMNS_
    " FROM notifications\n"
    "WHERE (updated_at, id) > (?1, ?2) ORDER BY updated_at, id LIMIT ?3";

// The conflict target is uuid alone, so a dedupe key held under another uuid makes the statement
// fail instead of updating that row. When the uuid matches but the stored copy is as new or newer,
// nothing is written, except that ?16 set to 1 lets an equal time through.
inline constexpr std::string_view kApplySyncedNotification =
    "-- name: ApplySyncedNotification :one\n"
    "INSERT INTO notifications (uuid, type, severity, patient_uuid, patient_name, occurred_at,\n"
    "  detail, entity_type, entity_uuid, dedupe_key, is_read, read_at, created_at, updated_at,\n"
    "  deleted_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)\n"
    "ON CONFLICT (uuid) DO UPDATE SET\n"
    "  type = excluded.type, severity = excluded.severity,\n"
    "  patient_uuid = excluded.patient_uuid, patient_name = excluded.patient_name,\n"
    "  occurred_at = excluded.occurred_at, detail = excluded.detail,\n"
    "  entity_type = excluded.entity_type, entity_uuid = excluded.entity_uuid,\n"
    "  dedupe_key = excluded.dedupe_key, is_read = excluded.is_read,\n"
    "  read_at = excluded.read_at, created_at = excluded.created_at,\n"
    "  updated_at = excluded.updated_at, deleted_at = excluded.deleted_at\n"
    "WHERE notifications.updated_at < excluded.updated_at\n"
    "   OR (?16 = 1 AND notifications.updated_at = excluded.updated_at)\n"
    "RETURNING " NV_SYNC_NOTIFICATION_COLUMNS_;

// Does not filter on deleted_at, so a soft-deleted notice is found as well.
inline constexpr std::string_view kGetNotificationForSync =
    "-- name: GetNotificationForSync :one\n"
    "SELECT " NV_SYNC_NOTIFICATION_COLUMNS_ " FROM notifications WHERE uuid = ?";

#undef NV_SYNC_NOTIFICATION_COLUMNS_

// 1 when a notification other than `Uuid` holds `DedupeKey`, soft-deleted or not.
struct NotificationDedupeKeyHeldParams {
  std::string DedupeKey;
  std::string Uuid;
  template <class = void>
  auto Fields() const {
    // The key comes first here and the uuid second, unlike in the apply parameters. Both are
    // strings, so a swap would compile and ask the wrong question.
    return Tie(DedupeKey, Uuid);
  }
};
// EXISTS gives one row in every case, so a free key is a 0 and not the no-rows error. If uuid A
// holds key K, asking with (K, A) gives 0 and with (K, B) gives 1. Without the uuid test, a
// record's own stored copy would count as a clash.
inline constexpr std::string_view kNotificationDedupeKeyHeldElsewhere =
    "-- name: NotificationDedupeKeyHeldElsewhere :one\n"
    "SELECT EXISTS (SELECT 1 FROM notifications WHERE dedupe_key = ?1 AND uuid <> ?2)";

Result<std::vector<Notification>> ListNotificationsChangedSince(Dbtx& db,
                                                                const ChangedSinceParams& params);
Result<Notification> GetNotificationForSync(Dbtx& db, std::string_view uuid);
// The written row; the no-rows error when the stored copy kept its place.
Result<Notification> ApplySyncedNotification(Dbtx& db, const ApplySyncedNotificationParams& params);
// The answer is true only at the time of the read, so ask it in the same transaction as the apply
// call that relies on it.
Result<bool> NotificationDedupeKeyHeldElsewhere(Dbtx& db,
                                                const NotificationDedupeKeyHeldParams& params);

}  // namespace norvessa::models
