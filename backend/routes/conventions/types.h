#pragma once

// Records of the conventions domain: payer conventions and the body of their covered
// services. The enrolment records serve the patient record's enrolments, which read and
// write them through the patients domain.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json_record.h"
#include "core/types/response.h"

namespace norvessa::routes::conventions {

template <class T>
using Envelope = types::APIResponse<T>;

// An agreement under which a payer covers part of a bill. A reference or notes stored as
// an empty text are sent as an empty text; only absent ones are left out.
struct Convention {
  std::int64_t id = 0;
  std::string uuid = {};
  std::string name = {};
  std::string payer_type = {};
  std::optional<std::string> payer_reference = {};
  std::string coverage_mode = {};
  std::optional<double> coverage_value = {};
  bool is_active = false;
  std::optional<std::string> notes = {};
  std::string created_at = {};
  std::string updated_at = {};

  NV_JSON_FIELDS(Convention, NV_FIELD("id", id), NV_FIELD("uuid", uuid), NV_FIELD("name", name),
                 NV_FIELD("payerType", payer_type),
                 NV_FIELD_OMITEMPTY("payerReference", payer_reference),
                 NV_FIELD("coverageMode", coverage_mode),
                 NV_FIELD_OMITEMPTY("coverageValue", coverage_value),
                 NV_FIELD("isActive", is_active), NV_FIELD_OMITEMPTY("notes", notes),
                 NV_FIELD("createdAt", created_at), NV_FIELD("updatedAt", updated_at))
};

// The body of a save: no uuid (or an empty one) creates. On an update an optional key that
// is absent or null keeps the stored value.
struct UpsertConventionRequest {
  std::optional<std::string> uuid = {};
  std::string name = {};
  std::string payer_type = {};
  std::optional<std::string> payer_reference = {};
  std::optional<std::string> coverage_mode = {};
  std::optional<double> coverage_value = {};
  std::optional<bool> is_active = {};
  std::optional<std::string> notes = {};

  NV_JSON_FIELDS(UpsertConventionRequest, NV_FIELD("uuid", uuid), NV_FIELD("name", name),
                 NV_FIELD("payerType", payer_type), NV_FIELD("payerReference", payer_reference),
                 NV_FIELD("coverageMode", coverage_mode),
                 NV_FIELD("coverageValue", coverage_value), NV_FIELD("isActive", is_active),
                 NV_FIELD("notes", notes))
};

// The covered services of a convention, replaced whole; an empty or absent list covers
// every service.
struct SetConventionServicesRequest {
  std::vector<std::string> service_uuids = {};
  NV_JSON_FIELDS(SetConventionServicesRequest, NV_FIELD("serviceUuids", service_uuids))
};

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
