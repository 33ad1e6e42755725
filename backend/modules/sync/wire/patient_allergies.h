#pragma once

// The patient allergies kind's wire record. The interaction class travels by its name:
// each station keeps its own uuids for the seeded classes.

#include <optional>
#include <string>

#include "core/base/json_record.h"

namespace norvessa::sync::wire {

struct PatientAllergyRow {
  std::string id;
  std::string patientId;
  std::string allergen;
  std::optional<std::string> reaction;
  std::string severity;
  std::optional<std::string> notes;
  std::optional<std::string> interactionClassName;
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> deletedAt;
  bool operator==(const PatientAllergyRow&) const = default;

  NV_JSON_FIELDS(PatientAllergyRow, NV_FIELD("id", id), NV_FIELD("patientId", patientId),
                 NV_FIELD("allergen", allergen), NV_FIELD_OMITEMPTY("reaction", reaction),
                 NV_FIELD("severity", severity), NV_FIELD_OMITEMPTY("notes", notes),
                 NV_FIELD_OMITEMPTY("interactionClassName", interactionClassName),
                 NV_FIELD("createdAt", createdAt), NV_FIELD("updatedAt", updatedAt),
                 NV_FIELD_OMITEMPTY("deletedAt", deletedAt))
};

}  // namespace norvessa::sync::wire
