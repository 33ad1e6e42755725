/*
 * Carries one contact of a patient as a flat JSON object, linked to the patient only through
 * patientId.
 */
#pragma once

// The patient emergency contacts kind's wire record.

#include <optional>
#include <string>

#include "core/base/json_record.h"

namespace norvessa::sync::wire {

struct PatientEmergencyContactRow {
  std::string id;
  std::string patientId;
  std::string fullName;
  std::optional<std::string> relationship;
  std::string phone;
  // Nothing in the record limits a patient to one primary contact: two rows with the same
  // patientId can both hold true. The false default applies until a value is assigned.
  bool isPrimary = false;
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> deletedAt;
  bool operator==(const PatientEmergencyContactRow&) const = default;

  NV_JSON_FIELDS(PatientEmergencyContactRow, NV_FIELD("id", id), NV_FIELD("patientId", patientId),
                 NV_FIELD("fullName", fullName), NV_FIELD_OMITEMPTY("relationship", relationship),
                 NV_FIELD("phone", phone), NV_FIELD("isPrimary", isPrimary),
                 NV_FIELD("createdAt", createdAt), NV_FIELD("updatedAt", updatedAt),
                 NV_FIELD_OMITEMPTY("deletedAt", deletedAt))
};

}  // namespace norvessa::sync::wire
