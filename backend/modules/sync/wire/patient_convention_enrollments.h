/*
 * Ties a patient to a convention by their two ids and carries the link as one flat JSON object, in
 * which the member number, enrolment date and deletion time appear only when set.
 */
#pragma once

// The patient_convention_enrollments kind's wire record (a patient's enrolment in a payer
// convention).

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/json_record.h"

namespace norvessa::sync::wire {

struct PatientConventionEnrollmentRow {
  std::string id;
  std::string patientId;
  std::string conventionId;
  std::optional<std::string> memberNumber;
  std::optional<std::string> enrolledAt;
  // Not optional, so an inactive enrolment goes out as an explicit false. It is separate from
  // deletedAt: a row can be inactive without being deleted.
  bool isActive = false;
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> deletedAt;

  bool operator==(const PatientConventionEnrollmentRow&) const = default;
  NV_JSON_FIELDS(PatientConventionEnrollmentRow, NV_FIELD("id", id),
                 NV_FIELD("patientId", patientId), NV_FIELD("conventionId", conventionId),
                 NV_FIELD_OMITEMPTY("memberNumber", memberNumber),
                 NV_FIELD_OMITEMPTY("enrolledAt", enrolledAt), NV_FIELD("isActive", isActive),
                 NV_FIELD("createdAt", createdAt), NV_FIELD("updatedAt", updatedAt),
                 NV_FIELD_OMITEMPTY("deletedAt", deletedAt))
};

}  // namespace norvessa::sync::wire
