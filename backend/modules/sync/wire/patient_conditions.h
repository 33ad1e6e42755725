/*
 * Holds one patient condition as text fields and gives each its JSON key, so the same field list
 * serves both writing and reading the record.
 */
#pragma once

// The patient conditions kind's wire record.

#include <optional>
#include <string>

#include "core/base/json_record.h"

namespace norvessa::sync::wire {

struct PatientConditionRow {
  std::string id;
  std::string patientId;
  std::string condition;
  std::string status;
  std::optional<std::string> diagnosedAt;
  std::optional<std::string> notes;
  std::string createdAt;
  std::string updatedAt;
  // Unset leaves the key out of the JSON; a deleted condition still travels as a whole row, with
  // this value set.
  std::optional<std::string> deletedAt;
  bool operator==(const PatientConditionRow&) const = default;

  NV_JSON_FIELDS(PatientConditionRow, NV_FIELD("id", id), NV_FIELD("patientId", patientId),
                 NV_FIELD("condition", condition), NV_FIELD("status", status),
                 NV_FIELD_OMITEMPTY("diagnosedAt", diagnosedAt), NV_FIELD_OMITEMPTY("notes", notes),
                 NV_FIELD("createdAt", createdAt), NV_FIELD("updatedAt", updatedAt),
                 NV_FIELD_OMITEMPTY("deletedAt", deletedAt))
};

}  // namespace norvessa::sync::wire
