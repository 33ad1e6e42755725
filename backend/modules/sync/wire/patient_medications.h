/*
 * Describes one drug taken by a patient, with its directions, period and status, as a flat JSON
 * object. The drug is carried by name as text, with no drug id beside it.
 */
#pragma once

// The patient_medications kind's wire record (a medication on a patient's record).

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/json_record.h"

namespace norvessa::sync::wire {

struct PatientMedicationRow {
  std::string id;
  std::string patientId;
  std::string drugName;
  std::optional<std::string> dosage;
  std::optional<std::string> frequency;
  std::optional<std::string> route;
  std::optional<std::string> instructions;
  std::optional<std::string> startedAt;
  // Independent of status: the record derives neither from the other, so code that ends a
  // medication has to set both if both are meant to change.
  std::optional<std::string> endedAt;
  std::string status;
  bool isChronic = false;
  std::optional<std::string> practitionerId;
  // Unset when the row names no prescription, and the key is then left out; practitionerId is
  // optional in the same way, so either can be present alone.
  std::optional<std::string> prescriptionId;
  std::optional<std::string> notes;
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> deletedAt;

  bool operator==(const PatientMedicationRow&) const = default;
  NV_JSON_FIELDS(PatientMedicationRow, NV_FIELD("id", id), NV_FIELD("patientId", patientId),
                 NV_FIELD("drugName", drugName), NV_FIELD_OMITEMPTY("dosage", dosage),
                 NV_FIELD_OMITEMPTY("frequency", frequency), NV_FIELD_OMITEMPTY("route", route),
                 NV_FIELD_OMITEMPTY("instructions", instructions),
                 NV_FIELD_OMITEMPTY("startedAt", startedAt), NV_FIELD_OMITEMPTY("endedAt", endedAt),
                 NV_FIELD("status", status), NV_FIELD("isChronic", isChronic),
                 NV_FIELD_OMITEMPTY("practitionerId", practitionerId),
                 NV_FIELD_OMITEMPTY("prescriptionId", prescriptionId),
                 NV_FIELD_OMITEMPTY("notes", notes), NV_FIELD("createdAt", createdAt),
                 NV_FIELD("updatedAt", updatedAt), NV_FIELD_OMITEMPTY("deletedAt", deletedAt))
};

}  // namespace norvessa::sync::wire
