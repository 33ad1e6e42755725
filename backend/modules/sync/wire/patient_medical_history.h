/*
 * Carries a titled, typed history entry for one patient, with the date and the longer texts left
 * out of the JSON when unset.
 */
#pragma once

// The patient medical history kind's wire record: one past event of the patient's.

#include <optional>
#include <string>

#include "core/base/json_record.h"

namespace norvessa::sync::wire {

struct PatientMedicalHistoryRow {
  std::string id;
  std::string patientId;
  std::string type;
  std::string title;
  std::optional<std::string> eventDate;
  std::optional<std::string> description;
  std::optional<std::string> notes;
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> deletedAt;
  bool operator==(const PatientMedicalHistoryRow&) const = default;

  // The quoted keys are the wire format and the second arguments are the members. Renaming a
  // member leaves the JSON unchanged, while changing a quoted key changes what other stations have
  // to read.
  NV_JSON_FIELDS(PatientMedicalHistoryRow, NV_FIELD("id", id), NV_FIELD("patientId", patientId),
                 NV_FIELD("type", type), NV_FIELD("title", title),
                 NV_FIELD_OMITEMPTY("eventDate", eventDate),
                 NV_FIELD_OMITEMPTY("description", description), NV_FIELD_OMITEMPTY("notes", notes),
                 NV_FIELD("createdAt", createdAt), NV_FIELD("updatedAt", updatedAt),
                 NV_FIELD_OMITEMPTY("deletedAt", deletedAt))
};

}  // namespace norvessa::sync::wire
