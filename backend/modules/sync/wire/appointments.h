/*
 * Carries one appointment between station and cloud as a flat record that can be compared and
 * turned into JSON.
 */
#pragma once

// The appointments kind's wire record.

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/json_record.h"

namespace norvessa::sync::wire {

struct AppointmentRow {
  std::string id;
  std::string patientId;
  std::string practitionerId;
  std::optional<std::string> scheduledAt;
  std::string status;
  std::string visitType;
  std::optional<std::string> arrivedAt;
  std::optional<std::string> notes;
  bool isActive = false;
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> deletedAt;

  bool operator==(const AppointmentRow&) const = default;
  // The list is kept by hand: a member added above but not here would count in == and yet be
  // missing from the JSON. The omit-empty form is used for exactly the four optional members.
  NV_JSON_FIELDS(AppointmentRow, NV_FIELD("id", id), NV_FIELD("patientId", patientId),
                 NV_FIELD("practitionerId", practitionerId),
                 NV_FIELD_OMITEMPTY("scheduledAt", scheduledAt), NV_FIELD("status", status),
                 NV_FIELD("visitType", visitType), NV_FIELD_OMITEMPTY("arrivedAt", arrivedAt),
                 NV_FIELD_OMITEMPTY("notes", notes), NV_FIELD("isActive", isActive),
                 NV_FIELD("createdAt", createdAt), NV_FIELD("updatedAt", updatedAt),
                 NV_FIELD_OMITEMPTY("deletedAt", deletedAt))
};

}  // namespace norvessa::sync::wire
