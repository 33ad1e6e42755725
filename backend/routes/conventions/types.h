#pragma once

// Records of the conventions domain. The enrolment records serve the patient record's
// enrolments, which read and write them through the patients domain.

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/json_record.h"

namespace norvessa::routes::conventions {

// A patient's membership of a payer convention, with the convention's name and payer type.
struct PatientConventionEnrollment {
  std::int64_t id = 0;
  std::string uuid = {};
  std::string patient_uuid = {};
  std::string convention_uuid = {};
  std::string convention_name = {};
  std::string payer_type = {};
  std::optional<std::string> member_number = {};
  std::optional<std::string> enrolled_at = {};
  bool is_active = false;
  std::string created_at = {};
  std::string updated_at = {};

  NV_JSON_FIELDS(PatientConventionEnrollment, NV_FIELD("id", id), NV_FIELD("uuid", uuid),
                 NV_FIELD("patientUuid", patient_uuid), NV_FIELD("conventionUuid", convention_uuid),
                 NV_FIELD("conventionName", convention_name), NV_FIELD("payerType", payer_type),
                 NV_FIELD_OMITEMPTY("memberNumber", member_number),
                 NV_FIELD_OMITEMPTY("enrolledAt", enrolled_at), NV_FIELD("isActive", is_active),
                 NV_FIELD("createdAt", created_at), NV_FIELD("updatedAt", updated_at))
};

// The body of an enrolment save: no uuid (or an empty one) enrols, a uuid updates.
struct UpsertConventionEnrollmentRequest {
  std::optional<std::string> uuid = {};
  std::string patient_uuid = {};
  std::string convention_uuid = {};
  std::optional<std::string> member_number = {};
  std::optional<std::string> enrolled_at = {};
  std::optional<bool> is_active = {};

  NV_JSON_FIELDS(UpsertConventionEnrollmentRequest, NV_FIELD("uuid", uuid),
                 NV_FIELD("patientUuid", patient_uuid), NV_FIELD("conventionUuid", convention_uuid),
                 NV_FIELD("memberNumber", member_number), NV_FIELD("enrolledAt", enrolled_at),
                 NV_FIELD("isActive", is_active))
};

}  // namespace norvessa::routes::conventions
