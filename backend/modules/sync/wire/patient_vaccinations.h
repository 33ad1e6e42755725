/*
 * Carries one administered dose for a patient, from the vaccine and its lot to the next due date,
 * as a flat JSON object. Only the ids, the vaccine name, the administration time and the row's own
 * timestamps are required members.
 */
#pragma once

// The patient vaccinations kind's wire record.

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/json_record.h"

namespace norvessa::sync::wire {

struct PatientVaccinationRow {
  std::string id;
  std::string patientId;
  std::string vaccineName;
  std::optional<std::string> brand;
  std::optional<std::string> lotNumber;
  // Optional rather than defaulted to 0, so an unknown dose number leaves the key out instead of
  // travelling as dose 0.
  std::optional<std::int64_t> doseNumber;
  std::optional<std::string> injectionSite;
  std::optional<std::string> route;
  std::string administeredAt;
  std::optional<std::string> nextDoseDueAt;
  std::optional<std::string> practitionerId;
  std::optional<std::string> appointmentId;
  std::optional<std::string> adverseReaction;
  std::optional<std::string> notes;
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> deletedAt;
  // Compares every member, so a newly added field counts at once. An unset optional differs from
  // one holding an empty string.
  bool operator==(const PatientVaccinationRow&) const = default;

  NV_JSON_FIELDS(PatientVaccinationRow, NV_FIELD("id", id), NV_FIELD("patientId", patientId),
                 NV_FIELD("vaccineName", vaccineName), NV_FIELD_OMITEMPTY("brand", brand),
                 NV_FIELD_OMITEMPTY("lotNumber", lotNumber),
                 NV_FIELD_OMITEMPTY("doseNumber", doseNumber),
                 NV_FIELD_OMITEMPTY("injectionSite", injectionSite),
                 NV_FIELD_OMITEMPTY("route", route), NV_FIELD("administeredAt", administeredAt),
                 NV_FIELD_OMITEMPTY("nextDoseDueAt", nextDoseDueAt),
                 NV_FIELD_OMITEMPTY("practitionerId", practitionerId),
                 NV_FIELD_OMITEMPTY("appointmentId", appointmentId),
                 NV_FIELD_OMITEMPTY("adverseReaction", adverseReaction),
                 NV_FIELD_OMITEMPTY("notes", notes), NV_FIELD("createdAt", createdAt),
                 NV_FIELD("updatedAt", updatedAt), NV_FIELD_OMITEMPTY("deletedAt", deletedAt))
};

}  // namespace norvessa::sync::wire
