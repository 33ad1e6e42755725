/*
 * Declares the record of a notice, including its read state and optional links to a patient and to
 * another entity.
 */
#pragma once

// The notifications kind's wire record. `dedupeKey` names the notice itself: two stations
// that raise the same notice give it the same key under different ids.

#include <optional>
#include <string>

#include "core/base/json_record.h"

namespace norvessa::sync::wire {

struct NotificationRow {
  std::string id;
  std::string type;
  std::string severity;
  std::optional<std::string> patientId;
  // Carried beside patientId as a text of its own, so the two are set independently and one may be
  // present without the other.
  std::optional<std::string> patientName;
  std::optional<std::string> occurredAt;
  std::optional<std::string> detail;
  std::optional<std::string> entityType;
  std::optional<std::string> entityId;
  // A plain text, so it is written even when empty.
  std::string dedupeKey;
  // The flag and readAt are not tied together here. Between two copies the row's updatedAt
  // decides, not readAt, so a change of read state has to move updatedAt too.
  bool isRead = false;
  std::optional<std::string> readAt;
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> deletedAt;

  // Compares id as well, so two stations' rows for the same notice are unequal; to recognise the
  // same notice, compare dedupeKey.
  bool operator==(const NotificationRow&) const = default;
  NV_JSON_FIELDS(NotificationRow, NV_FIELD("id", id), NV_FIELD("type", type),
                 NV_FIELD("severity", severity), NV_FIELD_OMITEMPTY("patientId", patientId),
                 NV_FIELD_OMITEMPTY("patientName", patientName),
                 NV_FIELD_OMITEMPTY("occurredAt", occurredAt), NV_FIELD_OMITEMPTY("detail", detail),
                 NV_FIELD_OMITEMPTY("entityType", entityType),
                 NV_FIELD_OMITEMPTY("entityId", entityId), NV_FIELD("dedupeKey", dedupeKey),
                 NV_FIELD("isRead", isRead), NV_FIELD_OMITEMPTY("readAt", readAt),
                 NV_FIELD("createdAt", createdAt), NV_FIELD("updatedAt", updatedAt),
                 NV_FIELD_OMITEMPTY("deletedAt", deletedAt))
};

}  // namespace norvessa::sync::wire
