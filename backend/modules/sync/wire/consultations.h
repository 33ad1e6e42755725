/*
 * Carries one consultation between its JSON form and C++ members through a single field table.
 * Ids, the consultation date and the created and updated times are plain strings, while details
 * that may be missing are optional, so absence stays distinct from an empty text.
 */
#pragma once

// The consultations kind's wire record.

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/json_record.h"

namespace norvessa::sync::wire {

// The vital signs travel as the texts stored.
struct ConsultationRow {
  std::string id;
  std::string patientId;
  std::optional<std::string> appointmentId;
  std::string practitionerId;
  std::string consultationDate;
  std::optional<std::string> followUpDate;
  // Text rather than a number, so equality is by spelling: "70" and "70.0" are different weights.
  std::optional<std::string> weight;
  std::optional<std::string> height;
  std::optional<std::string> bloodPressure;
  std::optional<std::string> temperature;
  std::optional<std::string> motif;
  std::optional<std::string> examNotes;
  std::optional<std::string> diagnosis;
  std::optional<std::string> plan;
  // Set explicitly so that a default-built row never holds an indeterminate value.
  bool isActive = false;
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> deletedAt;

  bool operator==(const ConsultationRow&) const = default;
  // A new member has to be added here too; equality picks it up by itself, but the JSON mapping
  // does not.
  NV_JSON_FIELDS(ConsultationRow, NV_FIELD("id", id), NV_FIELD("patientId", patientId),
                 NV_FIELD_OMITEMPTY("appointmentId", appointmentId),
                 NV_FIELD("practitionerId", practitionerId),
                 NV_FIELD("consultationDate", consultationDate),
                 NV_FIELD_OMITEMPTY("followUpDate", followUpDate),
                 NV_FIELD_OMITEMPTY("weight", weight), NV_FIELD_OMITEMPTY("height", height),
                 NV_FIELD_OMITEMPTY("bloodPressure", bloodPressure),
                 NV_FIELD_OMITEMPTY("temperature", temperature), NV_FIELD_OMITEMPTY("motif", motif),
                 NV_FIELD_OMITEMPTY("examNotes", examNotes),
                 NV_FIELD_OMITEMPTY("diagnosis", diagnosis), NV_FIELD_OMITEMPTY("plan", plan),
                 NV_FIELD("isActive", isActive), NV_FIELD("createdAt", createdAt),
                 NV_FIELD("updatedAt", updatedAt), NV_FIELD_OMITEMPTY("deletedAt", deletedAt))
};

}  // namespace norvessa::sync::wire
