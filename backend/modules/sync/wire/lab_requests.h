/*
 * Declares the record of the request itself; the tests are not nested in it but travel as their
 * own kind, pointing back by labRequestId.
 */
#pragma once

// The lab_requests kind's wire record (a laboratory request for a patient).

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/json_record.h"

namespace norvessa::sync::wire {

struct LabRequestRow {
  std::string id;
  std::string requestNumber;
  // Either link may be missing, while patientId and practitionerId are plain texts and are always
  // written.
  std::optional<std::string> consultationId;
  std::optional<std::string> appointmentId;
  std::string patientId;
  std::string practitionerId;
  std::string requestedAt;
  std::optional<std::string> clinicalInfo;
  // Written even when false, so the key's absence never stands for "not urgent".
  bool urgent = false;
  std::optional<std::string> voidReason;
  // Kept apart from deletedAt: a voided request can have this set while deletedAt stays unset, and
  // the two travel under their own keys.
  std::optional<std::string> voidedAt;
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> deletedAt;

  bool operator==(const LabRequestRow&) const = default;
  NV_JSON_FIELDS(LabRequestRow, NV_FIELD("id", id), NV_FIELD("requestNumber", requestNumber),
                 NV_FIELD_OMITEMPTY("consultationId", consultationId),
                 NV_FIELD_OMITEMPTY("appointmentId", appointmentId),
                 NV_FIELD("patientId", patientId), NV_FIELD("practitionerId", practitionerId),
                 NV_FIELD("requestedAt", requestedAt),
                 NV_FIELD_OMITEMPTY("clinicalInfo", clinicalInfo), NV_FIELD("urgent", urgent),
                 NV_FIELD_OMITEMPTY("voidReason", voidReason),
                 NV_FIELD_OMITEMPTY("voidedAt", voidedAt), NV_FIELD("createdAt", createdAt),
                 NV_FIELD("updatedAt", updatedAt), NV_FIELD_OMITEMPTY("deletedAt", deletedAt))
};

}  // namespace norvessa::sync::wire
