#pragma once

// Records of the notification inbox.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json_record.h"
#include "core/types/response.h"

namespace norvessa::routes::notifications {

// A notification as the interface receives it; the interface composes the sentence itself.
struct Notification {
  std::string uuid;
  std::string type;
  std::string severity;
  std::optional<std::string> patient_uuid;
  std::optional<std::string> patient_name;
  std::optional<std::string> occurred_at;
  std::optional<std::string> detail;
  std::optional<std::string> entity_type;
  std::optional<std::string> entity_uuid;
  bool is_read = false;
  std::optional<std::string> read_at;
  std::string created_at;
  NV_JSON_FIELDS(Notification, NV_FIELD("uuid", uuid), NV_FIELD("type", type),
                 NV_FIELD("severity", severity), NV_FIELD_OMITEMPTY("patientUuid", patient_uuid),
                 NV_FIELD_OMITEMPTY("patientName", patient_name),
                 NV_FIELD_OMITEMPTY("occurredAt", occurred_at),
                 NV_FIELD_OMITEMPTY("detail", detail),
                 NV_FIELD_OMITEMPTY("entityType", entity_type),
                 NV_FIELD_OMITEMPTY("entityUuid", entity_uuid), NV_FIELD("isRead", is_read),
                 NV_FIELD_OMITEMPTY("readAt", read_at), NV_FIELD("createdAt", created_at))
};

struct UnreadCountResponse {
  std::int64_t count = 0;
  NV_JSON_FIELDS(UnreadCountResponse, NV_FIELD("count", count))
};

// What a scan raises. An absent optional is stored as NULL, a present empty text as "".
struct CreateNotificationParams {
  std::string Type = {};
  std::string Severity = {};
  std::optional<std::string> PatientUUID = {};
  std::optional<std::string> PatientName = {};
  std::optional<std::string> OccurredAt = {};
  std::optional<std::string> Detail = {};
  std::optional<std::string> EntityType = {};
  std::optional<std::string> EntityUUID = {};
  std::string DedupeKey = {};
};

template <class T>
using APIResponse = types::APIResponse<T>;

}  // namespace norvessa::routes::notifications
