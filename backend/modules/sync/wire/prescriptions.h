/*
 * Carries the head of a prescription: who wrote it, for whom, in which consultation, and the
 * details noted at that time. Its drug lines are not nested here; they travel as records of their
 * own that name this id in prescriptionId.
 */
#pragma once

// The prescriptions kind's wire record (a prescription written in a consultation).

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/json_record.h"

namespace norvessa::sync::wire {

struct PrescriptionRow {
  std::string id;
  std::string consultationId;
  std::string patientId;
  std::string practitionerId;
  // Id of another prescription, set only on a copy; an original leaves the key out.
  std::optional<std::string> duplicatedFromId;
  std::string ordonnanceNumber;
  std::optional<std::string> place;
  std::string prescribedAt;
  std::optional<std::string> overallDuration;
  std::optional<std::string> diagnosis;
  std::optional<std::string> notes;
  std::optional<std::int64_t> patientAge;
  // Weight and height are text, so they are compared character by character: "70" and "70.0" make
  // two rows unequal.
  std::optional<std::string> weight;
  std::optional<std::string> height;
  std::optional<std::string> voidReason;
  // Voiding is kept apart from deletion: a voided prescription can have this set while deletedAt
  // stays unset, and the record does not require a voidReason with it.
  std::optional<std::string> voidedAt;
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> deletedAt;

  bool operator==(const PrescriptionRow&) const = default;
  NV_JSON_FIELDS(PrescriptionRow, NV_FIELD("id", id), NV_FIELD("consultationId", consultationId),
                 NV_FIELD("patientId", patientId), NV_FIELD("practitionerId", practitionerId),
                 NV_FIELD_OMITEMPTY("duplicatedFromId", duplicatedFromId),
                 NV_FIELD("ordonnanceNumber", ordonnanceNumber), NV_FIELD_OMITEMPTY("place", place),
                 NV_FIELD("prescribedAt", prescribedAt),
                 NV_FIELD_OMITEMPTY("overallDuration", overallDuration),
                 NV_FIELD_OMITEMPTY("diagnosis", diagnosis), NV_FIELD_OMITEMPTY("notes", notes),
                 NV_FIELD_OMITEMPTY("patientAge", patientAge), NV_FIELD_OMITEMPTY("weight", weight),
                 NV_FIELD_OMITEMPTY("height", height), NV_FIELD_OMITEMPTY("voidReason", voidReason),
                 NV_FIELD_OMITEMPTY("voidedAt", voidedAt), NV_FIELD("createdAt", createdAt),
                 NV_FIELD("updatedAt", updatedAt), NV_FIELD_OMITEMPTY("deletedAt", deletedAt))
};

}  // namespace norvessa::sync::wire
